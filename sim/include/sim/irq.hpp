// The pad interrupt lines: pad p is interrupt irq_base + p. A line requested
// as threaded and one-shot runs its thread function on a thread of its own,
// one run at a time, masked from the moment it is raised until the run
// returns; an edge that comes while it is masked waits (once) and raises it
// again on unmask, also while free_irq waits for the run. Edges are matched
// against the line's current trigger.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <linux/interrupt.h>

namespace panel::sim {

inline constexpr unsigned int irq_base = 64;
constexpr unsigned int pad_irq(std::uint8_t pad) { return irq_base + pad; }

struct IrqLine {
    unsigned int irq = 0;
    std::uint8_t pad = 0;
    bool requested = false;
    std::string name;
    unsigned long flags = 0;
    void *dev_id = nullptr;
    irq_handler_t thread_fn = nullptr;
    unsigned int trigger = 0; // IRQ_TYPE_*, the low bits of the line's state word
    std::uint64_t runs = 0;   // completed runs of the thread function
    int last_result = -1;     // what the last run returned
    bool masked = false;      // raised and not yet returned
};

// nullopt when irq names no pad line.
std::optional<IrqLine> irq_line(unsigned int irq);
std::vector<IrqLine> requested_irqs();
// Raises the line as a matching edge would, whatever its trigger; waits for
// the run. False when the line is not requested.
bool fire(unsigned int irq);
// Waits until no line is raised, running or holding a masked edge.
void wait_irqs_idle();

} // namespace panel::sim

// What the pad board asks of the interrupt lines.
#pragma once

#include <cstdint>
#include <optional>

namespace panel::sim::detail {

// One raised interrupt: complete once the line's run for it has returned.
struct Ticket {
    unsigned int irq;
    std::uint64_t number;
};

// An edge of the pad's level from old_level to new_level (0 is low, any
// other level high). Raises the pad's line when the edge matches its trigger.
std::optional<Ticket> pad_edge(std::uint8_t pad, std::uint8_t old_level, std::uint8_t new_level);
void wait_for(const Ticket &ticket);

} // namespace panel::sim::detail

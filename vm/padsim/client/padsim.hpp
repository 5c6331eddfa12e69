// Client of the virtual board's stand-in pad driver, over its debugfs files
// in /sys/kernel/debug/padsim/. Every call is one read or one write of one
// file; a command the driver refuses throws PadsimError with its errno.
//
//   padsim::reset();
//   padsim::set_level(54, 0);      // returns once the handler that edge woke has run
//   for (const auto &call : padsim::trace()) ...
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pad_call.hpp"

namespace panel::vmtest::padsim {

inline constexpr const char *kDir = "/sys/kernel/debug/padsim";

// A command the driver refused, or a file that could not be used.
class PadsimError : public std::runtime_error {
public:
    PadsimError(int err, const std::string &what);
    int error() const { return err_; } // positive errno
private:
    int err_;
};

enum class Direction { none, in, out };

// One pad that is not at its defaults (level 1, no direction, no function).
struct PadState {
    int pad = 0;
    int level = 1;
    Direction dir = Direction::none;
    bool gpio = false;
    bool operator==(const PadState &) const = default;
};

// One mapped pad's interrupt line.
struct IrqLine {
    int pad = 0;
    int virq = 0;
    int trigger = 0; // IRQ_TYPE_* currently selected
    bool masked = true;
    bool requested = false;
    bool operator==(const IrqLine &) const = default;
};

struct TraceStats {
    unsigned long long entries = 0;
    unsigned long long capacity = 0;
    unsigned long long overruns = 0;
    unsigned long long next_seq = 0;
};

// The load that an armed fail_nth was used on.
struct FailNthResult {
    std::string module;
    unsigned n = 0;
    // Counter left when the module's init ended: 0 means its Nth
    // allocation was failed, more means the init made fewer than n.
    unsigned left = 0;
};

struct FailNthState {
    std::optional<std::string> armed_module; // set while armed
    unsigned armed_n = 0;
    std::optional<FailNthResult> last;
};

// Sets a pad's level (0..255; any non-zero level is high). When the edge
// fires the pad's interrupt, returns after its handler has run.
void set_level(int pad, int level);
// Sets the level, busy-waits hold_us, restores the old level; returns after
// the handler of the last edge that fired has run.
void glitch(int pad, int level, unsigned hold_us);
// Fires the pad's interrupt whatever its level, and waits for the handler.
void fire(int pad);

std::vector<PadState> pad_states();
std::vector<IrqLine> irq_lines();
std::optional<IrqLine> irq_line(int pad);

// Makes MDrv_GPIO_To_Irq(pad) return err (negative errno).
void fail_to_irq(int pad, int err);
// Clears the To_Irq faults and disarms fail_nth.
void clear_faults();

// padsim itself requests the pad's interrupt ("padsim_claim"), so that
// another request of it fails; release frees it again.
void claim(int pad);
void release(int pad);
std::vector<int> claimed();

// Fails the nth allocation counted from just before @module's init, on its
// next load. Also sets failslab to count sleeping allocations of every
// cache (ignore-gfp-wait N, cache-filter Y, verbose 0).
void arm_fail_nth(std::string_view module, unsigned n);
FailNthState fail_nth_state();
// The counter left when the last armed load's init ended; nullopt if none.
std::optional<unsigned> fail_nth_left();

std::vector<PadCall> trace();
void clear_trace();
TraceStats trace_stats();

// Levels, directions, functions, mappings, claims, faults and the trace
// back to their state after load. Fails (EBUSY) while another module holds
// one of the pad interrupts.
void reset();

// Command files stay open in the thread that used them, and an open file
// holds the driver: close them before unloading it.
void close_command_files();

// Raw access for tests of the driver itself: one write of @text to @file,
// returning 0 or -errno; the whole text of @file.
int write_command(std::string_view file, std::string_view text);
std::string read_file(std::string_view file);

} // namespace panel::vmtest::padsim

// One recorded call of a pad operation, as the virtual board's stand-in pad
// driver and the host bench both record it. The text form, one call a line:
//   <seq> <t_ns> <cpu> <irqs_off:0|1> <op> <pad> <value>
// op is one of: init set oen odn read high low to_irq; value is the level a
// read returned, the number to_irq returned, else 0. init has pad 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel {

enum class PadOp { init, set, oen, odn, read, high, low, to_irq };

struct PadCall {
    std::uint64_t seq = 0;
    std::uint64_t t_ns = 0;
    int cpu = 0;
    bool irqs_off = false;
    PadOp op = PadOp::init;
    int pad = 0;
    int value = 0;

    bool operator==(const PadCall &) const = default;
};

std::string_view pad_op_name(PadOp op);
std::optional<PadOp> pad_op_from_name(std::string_view name);

// Parses one line of the text form; nullopt when it is not one.
std::optional<PadCall> parse_pad_call(std::string_view line);
std::vector<PadCall> parse_pad_calls(std::string_view text);
std::string format_pad_call(const PadCall &call);

} // namespace panel

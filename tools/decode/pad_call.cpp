/*
 * Converts pad calls to and from their one-line text form. Parsing eats the line from the front,
 * field by field, and the first field that does not fit rejects it. Names are looked up in one
 * table for both directions, so a formatted call parses back to an equal one.
 */
#include "pad_call.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace panel {
namespace {

// The order must match PadOp, because the index is cast to the enum and back.
constexpr std::array<std::string_view, 8> op_names = {"init", "set",  "oen", "odn",
                                                      "read", "high", "low", "to_irq"};

template <typename T> bool next_number(std::string_view &rest, T &out)
{
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
    // This also catches numbers too large for the type, and a minus sign where the type is
    // unsigned.
    if (ec != std::errc{})
        return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}

bool next_word(std::string_view &rest, std::string_view &out)
{
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    auto end = rest.find(' ');
    if (end == std::string_view::npos)
        end = rest.size();
    if (end == 0)
        return false;
    out = rest.substr(0, end);
    rest.remove_prefix(end);
    return true;
}

} // namespace

std::string_view pad_op_name(PadOp op) { return op_names.at(static_cast<std::size_t>(op)); }

std::optional<PadOp> pad_op_from_name(std::string_view name)
{
    for (std::size_t i = 0; i < op_names.size(); ++i)
        if (op_names[i] == name)
            return static_cast<PadOp>(i);
    return std::nullopt;
}

std::optional<PadCall> parse_pad_call(std::string_view line)
{
    PadCall call;
    int irqs_off = 0;
    std::string_view op;
    // The fields must be read in this order, since each call consumes its part of the line. Text
    // after the value is not looked at, so a trailing carriage return does not matter.
    if (!next_number(line, call.seq) || !next_number(line, call.t_ns) ||
        !next_number(line, call.cpu) || !next_number(line, irqs_off) || !next_word(line, op) ||
        !next_number(line, call.pad) || !next_number(line, call.value))
        return std::nullopt;
    auto parsed = pad_op_from_name(op);
    if (!parsed || (irqs_off != 0 && irqs_off != 1))
        return std::nullopt;
    call.op = *parsed;
    call.irqs_off = irqs_off == 1;
    return call;
}

std::vector<PadCall> parse_pad_calls(std::string_view text)
{
    std::vector<PadCall> calls;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Lines that do not parse are skipped silently, so an index into the result is not a line
        // number.
        if (auto call = parse_pad_call(line))
            calls.push_back(*call);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return calls;
}

std::string format_pad_call(const PadCall &call)
{
    char buf[128];
    // The name is a string_view, so its length is passed explicitly instead of relying on a
    // terminator.
    std::snprintf(buf, sizeof(buf), "%llu %llu %d %d %.*s %d %d",
                  static_cast<unsigned long long>(call.seq),
                  static_cast<unsigned long long>(call.t_ns), call.cpu, call.irqs_off ? 1 : 0,
                  static_cast<int>(pad_op_name(call.op).size()), pad_op_name(call.op).data(),
                  call.pad, call.value);
    return buf;
}

} // namespace panel

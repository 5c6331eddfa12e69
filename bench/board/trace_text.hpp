// Lines of the kernel's trace buffer as tracefs prints them ("trace" file),
// in the layouts of both 4.9 and 6.x:
//
//   update_led_thre-61    [001] d.h1   56.123456: irq_handler_entry: irq=18 name=arch_timer
//   update_led_thread-61  [001] d.h1.  56.123456: irq_handler_entry: irq=18 name=arch_timer
//
// that is: task name, '-', pid, an optional "(tgid)", "[cpu]", an optional
// flags column (4 characters on 4.9, 5 on 6.x, none without irq-info), the
// timestamp in seconds with a fraction, the event's name and its fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel::bench {

struct TraceEvent {
    std::uint64_t t_ns = 0;
    int cpu = 0;
    int pid = 0;        // the task that was current when the event was recorded
    std::string name;   // "sched_switch", "irq_handler_entry", ...
    std::string fields; // the rest of the line, as printed
};

// One line; nullopt for a comment, a blank line or anything else.
std::optional<TraceEvent> parse_trace_line(std::string_view line);
// Every event of a whole "trace" file, in its order (by time).
std::vector<TraceEvent> parse_trace_text(std::string_view text);

// The value of "key=value" among an event's fields: up to the next blank
// or ']' (so "[action=TIMER]" gives "TIMER"); nullopt when absent.
std::optional<std::string_view> trace_field(std::string_view fields, std::string_view key);
// The same field as a whole number; nullopt when absent or not a number.
std::optional<long long> trace_number(std::string_view fields, std::string_view key);

} // namespace panel::bench

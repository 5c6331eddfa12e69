// The kernel log as a reader of /dev/kmsg sees it on 6.x: one record per
// printk call, its level (printk's default level, 4, when it gave none) and
// its text without the trailing newline (a carriage return before it stays).
// A record that did not end in a newline stays open, in case a continuation
// follows, and readers do not see it until the next record arrives or user
// space writes a line to /dev/kmsg (kmsg_mark).
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace panel::sim {

inline constexpr int default_log_level = 4;

struct LogRecord {
    int level = default_log_level;
    std::string text;

    bool operator==(const LogRecord &) const = default;
};

// The records a reader sees now, oldest first.
std::vector<LogRecord> kernel_log();
// As `echo mark > /dev/kmsg`: the open record, if any, becomes visible.
void kmsg_mark();
// Records printk has stored so far, the open one included.
std::size_t printk_records();
void clear_kernel_log();
// "<6>text", with control characters escaped.
std::string format_log_record(const LogRecord &record);
void PrintTo(const LogRecord &record, std::ostream *out);

} // namespace panel::sim

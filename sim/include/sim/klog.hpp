// The kernel log as the module wrote it: one record per printk call, its
// level prefix parsed off (nullopt when it had none) and its text exactly as
// formatted, trailing newline or carriage return included.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace panel::sim {

struct LogRecord {
    std::optional<int> level;
    std::string text;

    bool operator==(const LogRecord &) const = default;
};

std::vector<LogRecord> kernel_log();
void clear_kernel_log();
// "<6>text" or "<none>text", with control characters escaped.
std::string format_log_record(const LogRecord &record);
void PrintTo(const LogRecord &record, std::ostream *out);

} // namespace panel::sim

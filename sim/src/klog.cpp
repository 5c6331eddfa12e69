#include <sim/klog.hpp>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <linux/printk.h>

namespace panel::sim {
namespace {

struct KernelLog {
    std::mutex lock;
    std::vector<LogRecord> records;
};

KernelLog &state()
{
    static KernelLog &log = *new KernelLog;
    return log;
}

std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\x%02x", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out;
}

} // namespace

std::vector<LogRecord> kernel_log()
{
    std::lock_guard guard(state().lock);
    return state().records;
}

void clear_kernel_log()
{
    std::lock_guard guard(state().lock);
    state().records.clear();
}

std::string format_log_record(const LogRecord &record)
{
    std::string level = record.level ? std::to_string(*record.level) : "none";
    return "<" + level + ">" + escaped(record.text);
}

void PrintTo(const LogRecord &record, std::ostream *out) { *out << format_log_record(record); }

} // namespace panel::sim

extern "C" int printk(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);

    panel::sim::LogRecord record;
    bool cont = false;
    if (text.size() >= 2 && text[0] == KERN_SOH_ASCII) {
        char kind = text[1];
        if (kind >= '0' && kind <= '7')
            record.level = kind - '0';
        cont = kind == 'c';
        text.erase(0, 2);
    }
    record.text = std::move(text);

    auto &log = panel::sim::state();
    std::lock_guard guard(log.lock);
    if (cont && !log.records.empty())
        log.records.back().text += record.text;
    else
        log.records.push_back(std::move(record));
    return length;
}

// printk as the 6.x ring buffer stores it: the level prefix parsed off, the
// default level for a message without one, the trailing newline dropped,
// and a record without it left open (unseen by readers) until the next one.
#include <sim/klog.hpp>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <sim/hooks.h>
#include <linux/printk.h>

namespace panel::sim {
namespace {

struct KernelLog {
    std::mutex lock;
    std::vector<LogRecord> records;
    bool last_open = false; // the last record awaits a continuation
};

KernelLog &state()
{
    static KernelLog &log = *new KernelLog;
    return log;
}

// Makes control characters visible so that a record prints on one line; a bell, for instance,
// becomes \x07. The cast to unsigned char keeps bytes from 0x80 up out of the control range where
// char is signed, so UTF-8 text passes through unchanged.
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
    std::vector<LogRecord> seen = state().records;
    // last_open implies at least one record: printk sets it just after adding one, and
    // clear_kernel_log resets it along with the list.
    if (state().last_open)
        seen.pop_back();
    return seen;
}

// Closes an open record without adding one, so kernel_log shows it from now on.
void kmsg_mark()
{
    std::lock_guard guard(state().lock);
    state().last_open = false;
}

// Counts an open record too, unlike kernel_log.
std::size_t printk_records()
{
    std::lock_guard guard(state().lock);
    return state().records.size();
}

void clear_kernel_log()
{
    std::lock_guard guard(state().lock);
    state().records.clear();
    state().last_open = false;
}

std::string format_log_record(const LogRecord &record)
{
    return "<" + std::to_string(record.level) + ">" + escaped(record.text);
}

void PrintTo(const LogRecord &record, std::ostream *out) { *out << format_log_record(record); }

} // namespace panel::sim

extern "C" int printk(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, so the pass that writes needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);

    panel::sim::LogRecord record;
    // The prefix is two characters, SOH and a level. KERN_ERR "x\n" is stored as level 3 with text
    // "x".
    if (text.size() >= 2 && text[0] == KERN_SOH_ASCII) {
        const char kind = text[1];
        if (kind == 'c')
            sim_unreachable("printk(KERN_CONT ...)");
        if (kind >= '0' && kind <= '7')
            record.level = kind - '0';
        text.erase(0, 2);
    }
    const bool ends_line = !text.empty() && text.back() == '\n';
    if (ends_line)
        text.pop_back();
    record.text = std::move(text);

    auto &log = panel::sim::state();
    std::lock_guard guard(log.lock);
    log.records.push_back(std::move(record));
    // The flag describes only the newest record, so adding this one also closes an earlier open
    // one.
    log.last_open = !ends_line;
    // The length is that of the whole formatted text, with the prefix and newline that the record
    // drops.
    return length;
}

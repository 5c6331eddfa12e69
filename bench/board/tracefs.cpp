/*
 * Saves the kernel's tracing settings, changes them for one recording window and puts them back.
 * The constructor finds or mounts tracefs and reads the settings; start() changes them and
 * switches recording on; stop() switches it off, takes the text and the count of lost events, then
 * calls restore(). changed_ is set from the beginning of start() until restore(), so the
 * destructor undoes a window that threw or was not stopped. A failed write throws in start() and
 * stop(), while restore() goes on past it, as it also runs in the destructor.
 */
#include "tracefs.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "board_io.hpp"

namespace panel::bench {
namespace {

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// One write of @text; with @truncate, opened with O_TRUNC, which empties the
// buffer ("trace") or disables every event ("set_event"). 0 or an errno.
int write_errno(const std::string &path, std::string_view text, bool truncate) noexcept
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
    if (fd < 0)
        return errno;
    // Empty text makes no write call; opening the file with O_TRUNC is then the whole effect.
    ssize_t n = text.empty() ? 0 : write(fd, text.data(), text.size());
    // errno is kept before close(), which may change it.
    int err = n < 0 ? errno : 0;
    close(fd);
    return err;
}

void write_file(const std::string &path, std::string_view text, bool truncate)
{
    if (int err = write_errno(path, text, truncate))
        throw std::system_error(err, std::generic_category(),
                                "write \"" + std::string(text) + "\" to " + path);
}

std::string first_line(const std::string &text) { return text.substr(0, text.find('\n')); }

// tracefs where the kernel has it: 6.x mounts it at /sys/kernel/tracing,
// 4.9 under debugfs. Mounts it when the board's init has not.
std::string find_tracefs()
{
    const char *places[] = {"/sys/kernel/tracing", "/sys/kernel/debug/tracing"};
    for (const char *dir : places)
        if (exists(std::string(dir) + "/trace"))
            return dir;
    if (exists("/sys/kernel/tracing") &&
        mount("tracefs", "/sys/kernel/tracing", "tracefs", 0, nullptr) == 0 &&
        exists("/sys/kernel/tracing/trace"))
        return "/sys/kernel/tracing";
    // The result of mount() is not used: the check for the trace file below decides.
    if (!exists("/sys/kernel/debug/tracing"))
        mount("debugfs", "/sys/kernel/debug", "debugfs", 0, nullptr);
    if (exists("/sys/kernel/debug/tracing/trace"))
        return "/sys/kernel/debug/tracing";
    throw std::runtime_error("no tracefs (neither /sys/kernel/tracing nor debugfs's tracing)");
}

// "[local] global mono" -> "local": the clock in use.
std::string chosen_clock(const std::string &text)
{
    auto open = text.find('['), close = text.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "local";
    return text.substr(open + 1, close - open - 1);
}

// Events the buffer overwrote or dropped, over every CPU's stats file.
unsigned long long lost_events(const std::string &dir)
{
    unsigned long long lost = 0;
    for (int cpu = 0; exists(dir + "/per_cpu/cpu" + std::to_string(cpu)); ++cpu) {
        const std::string stats = read_text(dir + "/per_cpu/cpu" + std::to_string(cpu) + "/stats");
        // stoull skips the blanks after the key and stops at the end of the number; a key that is
        // missing adds nothing.
        for (std::string_view key : {"overrun:", "dropped events:"}) {
            auto at = stats.find(key);
            if (at != std::string::npos)
                lost += std::stoull(stats.substr(at + key.size()));
        }
    }
    return lost;
}

} // namespace

TraceWindow::TraceWindow() : dir_(find_tracefs())
{
    saved_clock_ = chosen_clock(read_text(dir_ + "/trace_clock"));
    // "7 (expanded: 1408)" before the buffer is first used: 1408 is the size
    // it would take, and what is put back.
    const std::string size = first_line(read_text(dir_ + "/buffer_size_kb"));
    // "7 (expanded: 1408)" leaves "1408)" after the ten characters of the key, and the cut at the
    // first non-digit makes it "1408"; a plain "1408" passes unchanged.
    const auto expanded = size.find("expanded: ");
    saved_buffer_kb_ =
        expanded == std::string::npos ? size.substr(0, size.find(' ')) : size.substr(expanded + 10);
    if (auto digits_end = saved_buffer_kb_.find_first_not_of("0123456789");
        digits_end != std::string::npos)
        saved_buffer_kb_.resize(digits_end);
    saved_tracing_on_ = first_line(read_text(dir_ + "/tracing_on"));
    saved_events_ = read_text(dir_ + "/set_event");
}

TraceWindow::~TraceWindow()
{
    if (changed_)
        restore();
}

bool TraceWindow::has_event(const std::string &path) const
{
    return exists(dir_ + "/events/" + path + "/enable");
}

void TraceWindow::start(const std::vector<Event> &events, unsigned buffer_kb_per_cpu)
{
    // Set before the first write, so that after a throw anywhere below the destructor still puts
    // the settings back.
    changed_ = true;
    // Recording goes off first and on last, so no event is recorded with only some of the settings
    // in place.
    write_file(dir_ + "/tracing_on", "0", false);
    write_file(dir_ + "/trace_clock", "mono", false);
    write_file(dir_ + "/buffer_size_kb", std::to_string(buffer_kb_per_cpu), false);
    write_file(dir_ + "/set_event", "", true);
    for (const Event &event : events) {
        const std::string path = dir_ + "/events/" + event.path;
        if (!event.filter.empty()) {
            // The old filter is noted before the new one is written, so restore() knows it even if
            // that write throws.
            saved_filters_.emplace_back(path + "/filter", first_line(read_text(path + "/filter")));
            write_file(path + "/filter", event.filter, false);
        }
        write_file(path + "/enable", "1", false);
    }
    write_file(dir_ + "/trace", "", true);
    write_file(dir_ + "/tracing_on", "1", false);
}

std::pair<std::string, unsigned long long> TraceWindow::stop()
{
    write_file(dir_ + "/tracing_on", "0", false);
    // Both are read before restore(), which empties the buffer; a throw here leaves changed_ set
    // for the destructor.
    std::pair<std::string, unsigned long long> result{read_text(dir_ + "/trace"),
                                                      lost_events(dir_)};
    restore();
    return result;
}

// Best effort, each setting on its own: one that fails leaves the others.
void TraceWindow::restore() noexcept
{
    changed_ = false;
    write_errno(dir_ + "/tracing_on", "0", false);
    write_errno(dir_ + "/set_event", "", true);
    // The filter file shows "none" when no filter is set, and writing "0" is how one is removed.
    for (const auto &saved : saved_filters_)
        write_errno(saved.first, saved.second == "none" ? "0" : saved.second, false);
    saved_filters_.clear();
    std::string_view events = saved_events_;
    while (!events.empty()) {
        auto end = events.find('\n');
        std::string_view event = events.substr(0, end);
        events.remove_prefix(end == std::string_view::npos ? events.size() : end + 1);
        // Opened without O_TRUNC, so each write adds one event to those already enabled.
        if (!event.empty())
            write_errno(dir_ + "/set_event", event, false);
    }
    write_errno(dir_ + "/trace", "", true);
    write_errno(dir_ + "/trace_clock", saved_clock_, false);
    write_errno(dir_ + "/buffer_size_kb", saved_buffer_kb_, false);
    // Comes last, so recording, if it was on before, resumes only with the old events, clock and
    // buffer size written back.
    write_errno(dir_ + "/tracing_on", saved_tracing_on_, false);
}

} // namespace panel::bench

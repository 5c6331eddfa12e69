/*
 * Collects two-byte records on a background thread while other threads ask for slices of the list.
 * The mutex guards that list; the stop flag, poll count and last arrival time are atomics, so
 * wait_quiet() needs no lock. A caller runs start(), takes a mark(), later passes it to since(),
 * and ends with stop(), which throws if a read failed.
 */
#include "key_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "board_io.hpp"

namespace panel::bench {

KeyReader::KeyReader(int keypad_fd) : fd_(keypad_fd) { records_.reserve(1 << 20); }

KeyReader::~KeyReader()
{
    // A read error is reported by stop(); here it is too late to matter.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void KeyReader::start()
{
    if (thread_.joinable())
        return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void KeyReader::stop()
{
    if (!thread_.joinable())
        return;
    stop_ = true;
    // Joining first makes the thread's last write to error_, a plain int, visible here.
    thread_.join();
    if (error_)
        throw std::system_error(error_, std::generic_category(), "read /dev/tormel_keypad");
}

void KeyReader::run()
{
    unsigned char buf[2];
    while (!stop_.load(std::memory_order_relaxed)) {
        ssize_t n = read(fd_, buf, sizeof(buf));
        polls_.fetch_add(1, std::memory_order_relaxed);
        // A read of 0 bytes or one cut short by a signal just goes round again; other errors end
        // the thread.
        if (n == 2) {
            KeyRecord r{now_ns(), buf[0], buf[1]};
            std::lock_guard lock(mutex_);
            records_.push_back(r);
            last_ns_ = r.t_ns;
        } else if (n < 0 && errno != EINTR) {
            error_ = errno;
            return;
        }
    }
}

std::size_t KeyReader::mark() const
{
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<KeyRecord> KeyReader::since(std::size_t mark) const
{
    std::lock_guard lock(mutex_);
    if (mark >= records_.size())
        return {};
    return {records_.begin() + static_cast<std::ptrdiff_t>(mark), records_.end()};
}

bool KeyReader::wait_quiet(double quiet_s, double limit_s) const
{
    const auto quiet = static_cast<std::uint64_t>(quiet_s * 1e9);
    const std::uint64_t start = now_ns();
    const std::uint64_t limit = start + static_cast<std::uint64_t>(limit_s * 1e9);
    for (;;) {
        std::uint64_t now = now_ns();
        std::uint64_t last = std::max(last_ns_.load(), start);
        // Adding to last avoids unsigned wrap-around when a record is stamped just after now was
        // taken.
        if (now > last + quiet)
            return true;
        if (now > limit)
            return false;
        sleep_seconds(quiet_s / 4);
    }
}

} // namespace panel::bench

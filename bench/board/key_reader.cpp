/*
 * Polls the keypad node on a thread of its own and collects the records with their times. run()
 * appends under the mutex, while mark(), since() and wait_quiet() let other threads look on; an
 * error ends run() and waits in error_ until stop() rethrows it.
 */
#include "key_reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "board_io.hpp"

namespace panel::bench {

KeyReader::KeyReader(panel::nodes::KeypadNode &keypad) : keypad_(keypad)
{
    records_.reserve(1 << 20);
}

KeyReader::~KeyReader()
{
    // A read error is reported by stop(); here it is too late to matter.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void KeyReader::start()
{
    // A thread that ended by an error is still joinable, so start() does nothing until stop() has
    // joined it.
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
    thread_.join();
    // Read only after the join, since run() writes error_ without the lock.
    if (error_)
        std::rethrow_exception(error_);
}

void KeyReader::run()
{
    try {
        while (!stop_.load(std::memory_order_relaxed)) {
            auto record = keypad_.poll();
            polls_.fetch_add(1, std::memory_order_relaxed);
            if (record) {
                // Stamped before taking the lock, so waiting for a reader does not shift the time.
                KeyRecord r{now_ns(), record->code, record->value};
                std::lock_guard lock(mutex_);
                records_.push_back(r);
                last_ns_ = r.t_ns;
            }
        }
    } catch (...) {
        // The node's error, named as the node library names it, for stop().
        error_ = std::current_exception();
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
        // A record older than the call counts as if it came at start, so the full quiet time must
        // pass before true.
        std::uint64_t last = std::max(last_ns_.load(), start);
        if (now > last + quiet)
            return true;
        if (now > limit)
            return false;
        sleep_seconds(quiet_s / 4);
    }
}

} // namespace panel::bench

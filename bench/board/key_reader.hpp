// A program draining the keypad node as fast as it can: one thread polls
// read() without pause (the node never waits) and stamps every record with
// the board's monotonic clock as the read returns it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "panel/nodes/keypad_node.hpp"

namespace panel::bench {

struct KeyRecord {
    std::uint64_t t_ns = 0; // when read() returned it
    std::uint8_t code = 0;
    std::uint8_t value = 0;
};

class KeyReader {
public:
    explicit KeyReader(panel::nodes::KeypadNode &keypad);
    ~KeyReader();
    KeyReader(const KeyReader &) = delete;
    KeyReader &operator=(const KeyReader &) = delete;

    void start();
    void stop();

    // How many records have been read so far: a mark for since().
    std::size_t mark() const;
    std::vector<KeyRecord> since(std::size_t mark) const;
    std::uint64_t polls() const { return polls_.load(); }

    // Waits until no record has come for @quiet_s (counted from the call at
    // the earliest), at most @limit_s;
    // false when the limit ran out first.
    bool wait_quiet(double quiet_s, double limit_s) const;

private:
    void run();

    panel::nodes::KeypadNode &keypad_;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<std::uint64_t> polls_ = 0;
    std::atomic<std::uint64_t> last_ns_ = 0;
    mutable std::mutex mutex_;
    std::vector<KeyRecord> records_;
    std::exception_ptr error_;
};

} // namespace panel::bench

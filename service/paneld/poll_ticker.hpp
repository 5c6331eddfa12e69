// The keypad poll's clock: a periodic timerfd. The kernel counts each expiry,
// so the period does not grow by the poll's own time, and a tick costs one
// read of the timer and no re-arming call. Ticks missed while a poll ran
// come as one.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <functional>

namespace paneld {

class PollTicker {
public:
    // Starts ticking every @interval (at least 1 ms) at once.
    PollTicker(asio::io_context &io, std::chrono::milliseconds interval);

    // Calls @on_tick at the next tick; an error (a cancel) calls nothing.
    void async_wait(std::function<void()> on_tick);
    void cancel();

private:
    asio::posix::stream_descriptor timer_;
};

} // namespace paneld

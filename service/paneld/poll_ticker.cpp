/*
 * Turns a kernel timer into callbacks on the io_context. The constructor arms the timer and hands
 * its descriptor to asio; async_wait() waits until it is readable, reads the expiry count and runs
 * the callback once. A caller that wants the next tick has to call async_wait() again.
 */
#include "poll_ticker.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace paneld {

PollTicker::PollTicker(asio::io_context &io, std::chrono::milliseconds interval) : timer_(io)
{
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    const auto ns = std::chrono::nanoseconds(interval).count();
    itimerspec spec{};
    spec.it_interval.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    spec.it_interval.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // The first expiry comes one interval from now; a zero it_value would leave the timer
    // disarmed. 1500 ms gives 1 s and 500'000'000 ns.
    spec.it_value = spec.it_interval;
    std::error_code error;
    if (::timerfd_settime(fd, 0, &spec, nullptr) < 0)
        error.assign(errno, std::generic_category());
    else
        timer_.assign(fd, error);
    // timer_ owns the descriptor only after a successful assign(), so either failure has to close
    // it here.
    if (error) {
        ::close(fd);
        throw std::system_error(error, "the poll timer");
    }
}

void PollTicker::async_wait(std::function<void()> on_tick)
{
    timer_.async_wait(asio::posix::stream_descriptor::wait_read,
                      [this, on_tick = std::move(on_tick)](std::error_code error) mutable {
                          // Leaves before using any member: a cancelled wait can be reported after
                          // the ticker is gone.
                          if (error)
                              return;
                          std::uint64_t expirations = 0;
                          if (::read(timer_.native_handle(), &expirations, sizeof(expirations)) !=
                              static_cast<ssize_t>(sizeof(expirations))) {
                              // Readable no more (an expiry already read): wait on.
                              async_wait(std::move(on_tick));
                              return;
                          }
                          on_tick();
                      });
}

void PollTicker::cancel()
{
    std::error_code ignored;
    timer_.cancel(ignored);
}

} // namespace paneld

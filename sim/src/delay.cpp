// Delays in board time: busy waits spin on the board clock and never sleep;
// sleeping waits check that the caller may sleep, and, as in the kernel,
// nothing ends them early (a stop request waits for the sleep to finish).
#include <thread>

#include <sim/clock.hpp>
#include <sim/hooks.h>
#include <linux/delay.h>

namespace {

void spin_board_ns(std::uint64_t ns)
{
    const std::uint64_t deadline = panel::sim::board_ns() + ns;
    while (panel::sim::board_ns() < deadline)
        std::this_thread::yield();
}

} // namespace

extern "C" void ndelay(unsigned long nsecs) { spin_board_ns(nsecs); }
extern "C" void udelay(unsigned long usecs) { spin_board_ns(usecs * 1000ULL); }
extern "C" void mdelay(unsigned long msecs) { spin_board_ns(msecs * 1000000ULL); }

extern "C" void msleep(unsigned int msecs)
{
    sim_might_sleep("msleep");
    panel::sim::sleep_board_ns(msecs * 1000000ULL);
}

extern "C" unsigned long msleep_interruptible(unsigned int msecs)
{
    msleep(msecs);
    return 0;
}

extern "C" void usleep_range(unsigned long min, unsigned long max)
{
    (void)max;
    sim_might_sleep("usleep_range");
    panel::sim::sleep_board_ns(min * 1000ULL);
}

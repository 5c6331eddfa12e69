// Delays in board time. udelay spins on the board clock and never sleeps.
// msleep sleeps in jiffies, as the kernel's does: msecs_to_jiffies(n) + 1
// ticks of a HZ clock, the first of them partly gone already, so msleep(n)
// lasts at least n ms rounded up to whole ticks (10-20 ms for msleep(1) at
// HZ=100) and nothing ends it early (a stop request waits for it). The
// other delays are not used by the modules and abort.
#include <thread>

#include <sim/clock.hpp>
#include <sim/hooks.h>
#include <linux/delay.h>

namespace {

constexpr std::uint64_t ns_per_jiffy = 1'000'000'000ULL / panel::sim::hz;

void spin_board_ns(std::uint64_t ns)
{
    const std::uint64_t deadline = panel::sim::board_ns() + ns;
    while (panel::sim::board_ns() < deadline)
        std::this_thread::yield();
}

std::uint64_t msecs_to_jiffies(unsigned int msecs)
{
    return (static_cast<std::uint64_t>(msecs) * panel::sim::hz + 999) / 1000;
}

} // namespace

extern "C" void udelay(unsigned long usecs) { spin_board_ns(usecs * 1000ULL); }

extern "C" void msleep(unsigned int msecs)
{
    sim_might_sleep("msleep");
    const std::uint64_t now = panel::sim::board_ns();
    const std::uint64_t wake_jiffy = now / ns_per_jiffy + msecs_to_jiffies(msecs) + 1;
    panel::sim::sleep_board_ns(wake_jiffy * ns_per_jiffy - now);
}

extern "C" void ndelay(unsigned long nsecs)
{
    (void)nsecs;
    sim_unreachable("ndelay");
}

extern "C" void mdelay(unsigned long msecs)
{
    (void)msecs;
    sim_unreachable("mdelay");
}

extern "C" unsigned long msleep_interruptible(unsigned int msecs)
{
    (void)msecs;
    sim_unreachable("msleep_interruptible");
}

extern "C" void usleep_range(unsigned long min, unsigned long max)
{
    (void)min;
    (void)max;
    sim_unreachable("usleep_range");
}

// The stand-in's printk and msleep against what a test kernel does: the
// log as /dev/kmsg on 6.x shows it, and sleeps in whole jiffies at HZ=100.
#include <gtest/gtest.h>

#include <vector>

#include <sim/clock.hpp>
#include <sim/klog.hpp>

#include <linux/delay.h>
#include <linux/printk.h>

namespace {

using namespace panel::sim;
using Log = std::vector<LogRecord>;

TEST(KernelLog, ALineWithoutNewlineShowsWithTheNextRecord)
{
    printk(KERN_INFO "open");
    EXPECT_EQ(kernel_log(), Log{});
    printk("no level\r\n");
    EXPECT_EQ(kernel_log(), (Log{{6, "open"}, {4, "no level\r"}}));
    printk(KERN_ALERT "open again");
    EXPECT_EQ(kernel_log().size(), 2u);
    kmsg_mark();
    EXPECT_EQ(kernel_log().back(), (LogRecord{1, "open again"}));
    EXPECT_EQ(printk_records(), 3u);
}

TEST(Msleep, LastsAtLeastOneWholeJiffy)
{
    constexpr std::uint64_t jiffy_ns = 1'000'000'000 / hz;
    for (unsigned int ms : {1u, 10u, 15u}) {
        const std::uint64_t start = board_ns();
        msleep(ms);
        const std::uint64_t slept = board_ns() - start;
        const std::uint64_t jiffies = (ms * hz + 999) / 1000;
        EXPECT_GE(slept, jiffies * jiffy_ns) << "msleep(" << ms << ")";
    }
}

} // namespace

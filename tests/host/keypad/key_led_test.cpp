// The key LED chain's start-up when its idle thread cannot be created, a
// failure the bench can flip on its own: the link and the frames are still
// readied, and nothing is logged. The chain's frames, brightness and
// start-up are proven in the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <sim/bench.hpp>

extern "C" {
#include "keypad/key_led.h"
#include "keypad/mbi6023_link.h"
}

namespace {

namespace sim = panel::sim;

TEST(KeyLedInit, ThreadCreationFailureKeepsTheRestAndLogsNothing)
{
    std::fill(std::begin(key_led_base_frame), std::end(key_led_base_frame), 0xABCD);
    std::fill(std::begin(key_led_out_frame), std::end(key_led_out_frame), 0x1234);
    sim::faults::fail_kthread_creation(-ENOMEM);

    mbi6023_init();

    const auto calls = sim::pad_calls();
    ASSERT_EQ(calls.size(), 4u);
    const panel::PadOp ops[] = {panel::PadOp::oen, panel::PadOp::oen, panel::PadOp::low,
                                panel::PadOp::low};
    const int pads[] = {139, 140, 139, 140};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].op, ops[i]) << "call " << i;
        EXPECT_EQ(calls[i].pad, pads[i]) << "call " << i;
    }
    EXPECT_TRUE(std::all_of(std::begin(key_led_base_frame), std::end(key_led_base_frame),
                            [](std::uint16_t w) { return w == 0; }));
    EXPECT_TRUE(std::all_of(std::begin(key_led_out_frame), std::end(key_led_out_frame),
                            [](std::uint16_t w) { return w == 0; }));
    EXPECT_EQ(mbi6023_chip_count, 8);
    EXPECT_EQ(mbi6023_idle_thread, nullptr);
    EXPECT_TRUE(sim::kernel_threads().empty());
    sim::kmsg_mark();
    EXPECT_TRUE(sim::kernel_log().empty());
}

} // namespace

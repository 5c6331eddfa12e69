// Key LED frames and brightness: the scaling of the base frame into the
// output frame, when a frame is sent, and the chain's start-up, also when
// its idle thread cannot be created.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <cstdio>
#include <string>
#include <vector>

#include <sim/bench.hpp>

#include "mbi6023_frame.hpp"

extern "C" {
#include "keypad/key_color.h"
#include "keypad/key_led.h"
#include "keypad/mbi6023_link.h"
#include <linux/kthread.h>
}

namespace {

namespace sim = panel::sim;

std::vector<std::uint16_t> out_frame()
{
    return {std::begin(key_led_out_frame), std::end(key_led_out_frame)};
}

std::vector<panel::Mbi6023Frame> frames_sent()
{
    return panel::decode_mbi6023_frames(sim::pad_calls());
}

struct ScaleCase {
    std::uint16_t base;
    std::uint8_t percent;
    std::uint16_t want;
};

void PrintTo(const ScaleCase &c, std::ostream *os)
{
    *os << std::hex << "0x" << c.base << std::dec << " at " << unsigned{c.percent} << " %";
}

class KeyLedScaling : public testing::TestWithParam<ScaleCase> {};

TEST_P(KeyLedScaling, KeepsOnlyTheScaledHighByte)
{
    const ScaleCase &c = GetParam();
    mbi6023_chip_count = 8;
    std::fill(std::begin(key_led_base_frame), std::end(key_led_base_frame), c.base);
    key_set_pwm(c.percent + 1);

    key_led_pwm(c.percent);

    EXPECT_EQ(out_frame(), std::vector<std::uint16_t>(96, c.want));
    EXPECT_EQ(key_pwm, c.percent);
    auto frames = frames_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].ok()) << testing::PrintToString(frames[0].faults);
    EXPECT_EQ(std::vector(frames[0].data().begin(), frames[0].data().end()),
              std::vector<std::uint16_t>(96, c.want));
    // The base frame is never scaled in place.
    EXPECT_TRUE(std::all_of(std::begin(key_led_base_frame), std::end(key_led_base_frame),
                            [&](std::uint16_t w) { return w == c.base; }));
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, KeyLedScaling,
                         testing::Values(ScaleCase{0xFF00, 100, 0xFF00},
                                         ScaleCase{0x1234, 100, 0x1200},
                                         ScaleCase{0xFFFF, 50, 0x7F00},
                                         ScaleCase{0xFFFF, 0, 0x0000},
                                         ScaleCase{0xC7FF, 1, 0x0100}),
                         [](const testing::TestParamInfo<ScaleCase> &info) {
                             char name[32];
                             std::snprintf(name, sizeof(name), "Base%04XAt%u", info.param.base,
                                           static_cast<unsigned>(info.param.percent));
                             return std::string(name);
                         });

TEST(KeyLed, EachBaseWordLandsInItsOwnSlotAndGoesOutLastFirst)
{
    mbi6023_chip_count = 8;
    for (int i = 0; i < KEY_LED_FRAME_WORDS; ++i)
        key_led_base_frame[i] = static_cast<std::uint16_t>((i + 1) << 8 | 0x5A);
    key_set_pwm(0);

    key_led_pwm(100);

    std::vector<std::uint16_t> want(KEY_LED_FRAME_WORDS);
    for (int i = 0; i < KEY_LED_FRAME_WORDS; ++i)
        want[i] = static_cast<std::uint16_t>((i + 1) << 8);
    EXPECT_EQ(out_frame(), want);
    auto frames = frames_sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(std::vector(frames[0].data().begin(), frames[0].data().end()),
              std::vector(want.rbegin(), want.rend()));
}

TEST(KeyLed, SamePercentageCopiesAndSendsNothing)
{
    mbi6023_chip_count = 8;
    std::fill(std::begin(key_led_base_frame), std::end(key_led_base_frame), 0xFF00);
    std::fill(std::begin(key_led_out_frame), std::end(key_led_out_frame), 0x1111);
    ASSERT_EQ(key_pwm, 100);

    key_led_pwm(100);
    set_keypad_led_default_color();
    key_set_pwm(40);
    key_led_pwm(40);

    EXPECT_TRUE(sim::pad_calls().empty());
    EXPECT_EQ(out_frame(), std::vector<std::uint16_t>(96, 0x1111));
    EXPECT_EQ(key_pwm, 40);
}

TEST(KeyLed, DefaultColourAfterALowerLevelSendsOneFrame)
{
    mbi6023_chip_count = 8;
    key_set_pwm(40);

    set_keypad_led_default_color();
    const std::uint64_t end = sim::board_ns();
    auto frames = frames_sent();
    ASSERT_EQ(frames.size(), 1u);
    // After the frame's last call: 1 ms in the send, then 1 ms more.
    EXPECT_GE(end - frames[0].finish_ns, 2'000'000u);
    EXPECT_EQ(std::vector(frames[0].header().begin(), frames[0].header().end()),
              (std::vector<std::uint16_t>{0xFC00, 0xFC07, 0x9007}));
    EXPECT_EQ(frames[0].data().size(), 96u);
    EXPECT_EQ(key_pwm, 100);

    sim::clear_pad_calls();
    const std::uint64_t start = sim::board_ns();
    set_keypad_led_default_color();
    EXPECT_TRUE(sim::pad_calls().empty());
    EXPECT_GE(sim::board_ns() - start, 1'000'000u); // it still sleeps
}

// Start-up: pads and frames are readied before the thread is asked for.
void expect_link_readied()
{
    const auto calls = sim::pad_calls();
    ASSERT_EQ(calls.size(), 4u);
    const panel::PadOp ops[] = {panel::PadOp::oen, panel::PadOp::oen, panel::PadOp::low,
                                panel::PadOp::low};
    const int pads[] = {139, 140, 139, 140};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].op, ops[i]) << "call " << i;
        EXPECT_EQ(calls[i].pad, pads[i]) << "call " << i;
    }
    EXPECT_EQ(out_frame(), std::vector<std::uint16_t>(96, 0));
    EXPECT_TRUE(std::all_of(std::begin(key_led_base_frame), std::end(key_led_base_frame),
                            [](std::uint16_t w) { return w == 0; }));
    EXPECT_EQ(mbi6023_chip_count, 8);
    EXPECT_EQ(sim::pad_state(139).direction, sim::PadDirection::output);
    EXPECT_EQ(sim::pad_state(140).level, 0);
}

void dirty_frames()
{
    std::fill(std::begin(key_led_base_frame), std::end(key_led_base_frame), 0xABCD);
    std::fill(std::begin(key_led_out_frame), std::end(key_led_out_frame), 0x1234);
}

TEST(KeyLedInit, StartsTheIdleThreadAndLogsIt)
{
    dirty_frames();
    mbi6023_init();

    expect_link_readied();
    ASSERT_NE(mbi6023_idle_thread, nullptr);
    auto threads = sim::kernel_threads();
    ASSERT_EQ(threads.size(), 1u);
    // The name as a task's 16-byte comm keeps it.
    EXPECT_EQ(threads[0].name, "update_led_thre");
    EXPECT_EQ(sim::kernel_log(),
              (std::vector<sim::LogRecord>{{std::nullopt, "update_led_thread start!!!\r\n"}}));

    sim::clear_pad_calls();
    sim::sleep_board_ns(450'000'000); // two idle periods: nothing on the pads
    EXPECT_TRUE(sim::pad_calls().empty());
    EXPECT_EQ(sim::kernel_threads()[0].state, sim::KThreadState::running);
    EXPECT_EQ(kthread_stop(mbi6023_idle_thread), 0);
    EXPECT_EQ(sim::kernel_threads()[0].state, sim::KThreadState::stopped);
}

TEST(KeyLedInit, ThreadCreationFailureKeepsTheRestAndLogsNothing)
{
    dirty_frames();
    sim::faults::fail_kthread_creation(-ENOMEM);

    mbi6023_init();

    expect_link_readied();
    EXPECT_EQ(mbi6023_idle_thread, nullptr);
    EXPECT_TRUE(sim::kernel_threads().empty());
    EXPECT_TRUE(sim::kernel_log().empty());
}

} // namespace

// The keypad node's brightness command as it reaches the key LED side: it
// stores the level and sends nothing; the stored level decides whether the
// next full-brightness refresh sends a frame.
#include <gtest/gtest.h>

#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

#include "mbi6023_frame.hpp"

extern "C" {
#include "keypad/key_color.h"
#include "keypad/key_led.h"
}

namespace {

namespace sim = panel::sim;

class BrightnessCommand : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sim::load_module(), 0);
        node_ = std::make_unique<sim::UserFile>("tormel_keypad");
        ASSERT_EQ(node_->open_result(), 0);
        sim::clear_pad_calls();
    }

    void TearDown() override
    {
        node_.reset();
        EXPECT_EQ(sim::unload_module(), 0);
    }

    ssize_t write(const std::vector<unsigned char> &bytes) { return node_->write(bytes); }

    static std::size_t link_pad_calls()
    {
        return panel::mbi6023_link_calls(sim::pad_calls()).size();
    }

    std::unique_ptr<sim::UserFile> node_;
};

TEST_F(BrightnessCommand, StoresTheLevelAndSendsNothing)
{
    EXPECT_EQ(write({0x01, 0x32}), 2);
    EXPECT_EQ(key_pwm, 50);
    EXPECT_EQ(link_pad_calls(), 0u);
}

TEST_F(BrightnessCommand, SingleByteTakesTheLevelFromTheZeroedBuffer)
{
    EXPECT_EQ(write({0x01}), 1);
    EXPECT_EQ(key_pwm, 0);
}

TEST_F(BrightnessCommand, EmptyWriteRunsTheBufferedCommandAgain)
{
    ASSERT_EQ(write({0x01, 0x32}), 2);
    key_set_pwm(7);
    EXPECT_EQ(write({}), 0);
    EXPECT_EQ(key_pwm, 50);
}

TEST_F(BrightnessCommand, LowerLevelMakesTheDefaultColourSendOnce)
{
    ASSERT_EQ(write({0x01, 0x28}), 2);
    ASSERT_EQ(key_pwm, 40);
    ASSERT_EQ(link_pad_calls(), 0u);

    set_keypad_led_default_color();
    auto frames = panel::decode_mbi6023_frames(sim::pad_calls());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].ok()) << testing::PrintToString(frames[0].faults);
    // The module's load never starts the chain: the count is still 0.
    EXPECT_EQ(std::vector(frames[0].words.begin(), frames[0].words.end()),
              (std::vector<std::uint16_t>{0xFC00, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(key_pwm, 100);

    sim::clear_pad_calls();
    set_keypad_led_default_color();
    EXPECT_EQ(link_pad_calls(), 0u);
}

} // namespace

// The keypad node's write commands after a load, for what the board cannot
// see: the colour command passes entry (colour byte mod 11) of the colour
// table on, and the brightness command stores its level. The command is
// always bytes 0 to 2 of the command buffer, which load fills with zeros.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

#include "kernel_call_trace.hpp"

extern "C" {
#include "keypad/key_color.h"
}

#include <linux/errno.h>

namespace {

namespace sim = panel::sim;
using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

struct Write {
    Bytes bytes;
    ssize_t result;
    // Bytes of `bytes` that user space can read; the rest faults.
    std::size_t readable = SIZE_MAX;
};

struct CommandCase {
    const char *name;
    std::vector<Write> writes;
    Lines timeline; // key_set_color calls and log lines, in order
    u8 pwm = 100;
};

void PrintTo(const CommandCase &c, std::ostream *out) { *out << c.name; }

Lines colour(int key, const char *rgb)
{
    return {"key_set_color(" + std::to_string(key) + ", " + rgb + ")",
            "<4>key val=[" + std::to_string(key) + "] > KEY_NULL2 val=[0]\\r"};
}

class KeypadWriteCommand : public testing::TestWithParam<CommandCase> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sim::load_module(), 0);
        node_ = std::make_unique<sim::UserFile>("tormel_keypad");
        ASSERT_EQ(node_->open_result(), 0);
        panel::bench::clear_timeline();
    }

    void TearDown() override
    {
        node_.reset();
        EXPECT_EQ(sim::unload_module(), 0);
    }

    ssize_t write(const Write &w)
    {
        if (w.readable >= w.bytes.size())
            return node_->write(w.bytes);
        sim::UserBuffer buffer(w.readable);
        std::memcpy(buffer.data(), w.bytes.data(), w.readable);
        return node_->write(buffer.data(), w.bytes.size());
    }

    std::unique_ptr<sim::UserFile> node_;
};

TEST_P(KeypadWriteCommand, RunsTheCommandInTheFirstThreeBytesOfTheBuffer)
{
    const CommandCase &c = GetParam();
    for (std::size_t i = 0; i < c.writes.size(); ++i)
        EXPECT_EQ(write(c.writes[i]), c.writes[i].result) << "write " << i;
    EXPECT_EQ(panel::bench::timeline(), c.timeline);
    EXPECT_EQ(key_pwm, c.pwm);
    EXPECT_EQ(node_->position(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, KeypadWriteCommand,
    testing::Values(
        // Colour byte mod 11 picks the entry; every key index logs, 0 and 255 too.
        CommandCase{"Colour13IsEntry2", {{{0x00, 0x05, 0x0d}, 3}}, colour(5, "0xff7d00")},
        CommandCase{"Colour11IsEntry0", {{{0x00, 0x00, 11}, 3}}, colour(0, "0x000000")},
        CommandCase{"Colour21IsEntry10", {{{0x00, 0xff, 21}, 3}}, colour(255, "0x00ffff")},
        CommandCase{"Colour255IsEntry2", {{{0x00, 0x09, 255}, 3}}, colour(9, "0xff7d00")},
        // Right after load the buffer is zeros.
        CommandCase{"SingleZeroByteAfterLoad", {{{0x00}, 1}}, colour(0, "0x000000")},
        CommandCase{"SingleOneByteAfterLoad", {{{0x01}, 1}}, {}, 0},
        // The brightness level stays in byte 1 for the colour command after it.
        CommandCase{"BrightnessThenShortColour",
                    {{{0x01, 0x32}, 2}, {{0x00}, 1}},
                    colour(0x32, "0x000000"),
                    0x32},
        // A failed write runs nothing, whatever part of it arrived.
        CommandCase{"FailedBrightnessStoresNothing", {{{0x01, 0x20}, -EFAULT, 1}}, {}},
        CommandCase{"OtherCommandBytesDoNothing", {{{0x02, 0x05, 0x01}, 3}, {{0xff}, 1}}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

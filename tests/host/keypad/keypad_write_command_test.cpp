// The keypad node's write commands as sequences of writes after a load: the
// command is always bytes 0 to 2 of the command buffer, so a short, empty or
// failed write leaves the missing bytes to what the buffer already held. The
// colour command passes entry (colour byte mod 11) of the colour table on
// and logs one line at the default level; nothing else changes.
#include <gtest/gtest.h>

#include <algorithm>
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
            "<none>key val=[" + std::to_string(key) + "] > KEY_NULL2 val=[0]\\r\\n"};
}

Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes long_write(Bytes head, std::size_t size)
{
    head.resize(size, 0x5a);
    return head;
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
        // Missing bytes come from the previous write.
        CommandCase{"ShortWriteKeepsEarlierBytes",
                    {{{0x00, 0x07, 0x04}, 3}, {{0x00}, 1}},
                    colour(7, "0x00ff00") + colour(7, "0x00ff00")},
        CommandCase{"EmptyWriteRunsTheBufferAgain",
                    {{{0x00, 0x03, 0x01}, 3}, {{}, 0}},
                    colour(3, "0xff0000") + colour(3, "0xff0000")},
        CommandCase{"BrightnessThenShortColour",
                    {{{0x01, 0x32}, 2}, {{0x00}, 1}},
                    colour(0x32, "0x000000"),
                    0x32},
        // A failed write runs nothing; what arrived stays and the rest is zeroed.
        CommandCase{"FailedWriteLeavesItsBytes",
                    {{{0x00, 0x06, 0x05}, 3}, {{0x00, 0x06, 0x05}, -EFAULT, 2}, {{}, 0}},
                    colour(6, "0x0000ff") + colour(6, "0x000000")},
        CommandCase{"FailedBrightnessStoresNothing", {{{0x01, 0x20}, -EFAULT, 1}}, {}},
        CommandCase{"OtherCommandByte", {{{0x02, 0x05, 0x01}, 3}, {{0xff}, 1}}, {}},
        CommandCase{"HundredBytesRunTheirHead",
                    {{long_write({0x00, 0x08, 0x02}, 100), 100}},
                    colour(8, "0xff7d00")}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

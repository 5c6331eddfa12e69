// The key LED chain link alone: parity, header words for several chain
// lengths and the order of the data words on the wire, read back from the
// pad call record with the frame decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <cstdio>
#include <string>
#include <vector>

#include <sim/bench.hpp>

#include "mbi6023_frame.hpp"

extern "C" {
#include "keypad/mbi6023_link.h"
}

namespace {

using panel::Mbi6023Frame;

struct ParityCase {
    std::uint32_t value;
    std::uint32_t parity;
};

void PrintTo(const ParityCase &c, std::ostream *os) { *os << std::hex << "0x" << c.value; }

class Parity16 : public testing::TestWithParam<ParityCase> {};

TEST_P(Parity16, CountsTheLowSixteenBitsOnly)
{
    EXPECT_EQ(parity16(GetParam().value), GetParam().parity)
        << std::hex << "value 0x" << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values, Parity16,
                         testing::Values(ParityCase{7, 1}, ParityCase{0xFFFF, 0},
                                         ParityCase{0x10000, 0}, ParityCase{0, 0},
                                         ParityCase{0x18000, 1}, ParityCase{0xFFFF7FFF, 1}),
                         [](const testing::TestParamInfo<ParityCase> &info) {
                             char name[24];
                             std::snprintf(name, sizeof(name), "Of%X", info.param.value);
                             return std::string(name);
                         });

// Sends one frame and decodes it from the pad calls it made.
Mbi6023Frame send_and_decode(const std::vector<std::uint16_t> &frame)
{
    panel::sim::clear_pad_calls();
    mbi6023_senddata(frame.data());
    auto calls = panel::sim::pad_calls();
    auto frames = panel::decode_mbi6023_frames(calls);
    EXPECT_EQ(frames.size(), 1u);
    if (frames.empty())
        return {};
    for (const auto &fault : frames[0].faults)
        ADD_FAILURE() << "frame fault: " << fault;
    // Nothing but the frame touched the link pads.
    std::size_t bits = frames[0].bits;
    EXPECT_EQ(panel::mbi6023_link_calls(calls).size(), 3 * bits + 4);
    return frames[0];
}

TEST(Mbi6023Link, SendsTheLastFrameWordFirst)
{
    std::vector<std::uint16_t> frame(96);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint16_t>(0x0100 * i + 0x80 + i); // all distinct
    mbi6023_chip_count = 8;

    Mbi6023Frame sent = send_and_decode(frame);
    EXPECT_EQ(std::vector(sent.header().begin(), sent.header().end()),
              (std::vector<std::uint16_t>{0xFC00, 0xFC07, 0x9007}));
    EXPECT_EQ(std::vector(sent.data().begin(), sent.data().end()),
              std::vector(frame.rbegin(), frame.rend()));
    EXPECT_EQ(sent.bits, 1584u);
    EXPECT_GE(sent.pause_ns, panel::kMbi6023MinPauseNs);
    EXPECT_FALSE(sent.irqs_masked);
    // Both lines end at rest.
    EXPECT_EQ(panel::sim::pad_state(139).level, 0);
    EXPECT_EQ(panel::sim::pad_state(140).level, 0);
}

TEST(Mbi6023Link, ZeroFrameKeepsTheDataLineLowAfterTheHeader)
{
    mbi6023_chip_count = 8;
    Mbi6023Frame sent = send_and_decode(std::vector<std::uint16_t>(96, 0));
    EXPECT_EQ(sent.data().size(), 96u);
    EXPECT_EQ(std::vector(sent.data().begin(), sent.data().end()),
              std::vector<std::uint16_t>(96, 0));
}

struct HeaderCase {
    std::uint16_t chips;
    std::vector<std::uint16_t> header;
};

void PrintTo(const HeaderCase &c, std::ostream *os) { *os << c.chips << " chips"; }

class Mbi6023Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Mbi6023Header, FollowsTheChipCount)
{
    mbi6023_chip_count = GetParam().chips;
    Mbi6023Frame sent = send_and_decode(std::vector<std::uint16_t>(96, 0xFFFF));
    EXPECT_EQ(std::vector(sent.header().begin(), sent.header().end()), GetParam().header);
    EXPECT_EQ(sent.data().size(), 12u * GetParam().chips);
}

// Count 0 is the chain before start-up: the count minus one wraps to 0xFFFF
// and goes into the third word unmasked.
INSTANTIATE_TEST_SUITE_P(Chains, Mbi6023Header,
                         testing::Values(HeaderCase{0, {0xFC00, 0xFFFF, 0xFFFF}},
                                         HeaderCase{1, {0xFC00, 0xFC00, 0x0000}},
                                         HeaderCase{2, {0xFC00, 0xFC01, 0x9001}},
                                         HeaderCase{4, {0xFC00, 0xFC03, 0x0003}},
                                         HeaderCase{8, {0xFC00, 0xFC07, 0x9007}}),
                         [](const testing::TestParamInfo<HeaderCase> &info) {
                             return std::to_string(info.param.chips) + "Chips";
                         });

} // namespace

// The key LED frame decoder itself, on hand-made call records: it must read
// a well-formed frame back word for word and name each way a frame can go
// wrong, or the frame checks built on it prove nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "mbi6023_frame.hpp"

namespace panel {
namespace {

// Feeds synthetic pad call records to the MBI6023 frame decoder and checks both what it reads and
// what it rejects. A Recorder appends calls in wire order: start, words as bits, then finish with
// its pause. The resulting record goes to decode_mbi6023_frame for one optional frame or to
// decode_mbi6023_frames for a list. The fault cases use the same Recorder but add, drop or retime
// a call, then match a piece of the first fault the decoder reports.
constexpr int clk = kMbi6023ClockPad;
// The fault texts expected below spell these pads as numbers, clock 139 and data 140, so they have
// to change together with the constants.
constexpr int dat = kMbi6023DataPad;

// Writes a call record as the link would drive it, with knobs to spoil it.
struct Recorder {
    std::vector<PadCall> calls;
    std::uint64_t t = 1000;

    // Time advances before the call is stored, so dt is the gap in front of it: the first call
    // with the default lands at 1100 ns. The index is the record's size before the push, which
    // keeps it equal to the call's position.
    void call(PadOp op, int pad, std::uint64_t dt = 100)
    {
        t += dt;
        calls.push_back({calls.size(), t, 0, false, op, pad, 0});
    }
    // The order matters: data has to go high while the clock is already high, or the decoder sees
    // no start.
    void start()
    {
        call(PadOp::high, clk);
        call(PadOp::high, dat);
    }
    // The data pad is called for each bit even if its level stays the same, because the decoder
    // expects a data call right after the rising clock.
    void bit(bool one)
    {
        call(PadOp::high, clk);
        call(one ? PadOp::high : PadOp::low, dat);
        call(PadOp::low, clk);
    }
    // Most significant bit first: 0x8001 goes out as a one, fourteen zeros and a one.
    void word(std::uint16_t w)
    {
        for (int i = 15; i >= 0; --i)
            bit((w >> i) & 1);
    }
    void finish(std::uint64_t pause_ns = kMbi6023MinPauseNs)
    {
        // The clock is already low after the last bit, so this call changes no level; its
        // timestamp is what ends the measured pause.
        call(PadOp::low, clk, pause_ns);
        call(PadOp::low, dat);
    }
    void frame(const std::vector<std::uint16_t> &words)
    {
        start();
        for (auto w : words)
            word(w);
        finish();
    }
};

const std::vector<std::uint16_t> eight_chip_header = {0xFC00, 0xFC07, 0x9007};

TEST(Mbi6023FrameDecoder, ReadsHeaderAndDataWordsBack)
{
    Recorder r;
    r.call(PadOp::read, 54); // other pads are not part of the link
    r.frame({0xFC00, 0xFC07, 0x9007, 0x1234, 0x8001, 0x0000});
    r.call(PadOp::oen, 139); // after the frame: not looked at

    auto frame = decode_mbi6023_frame(r.calls);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->ok()) << testing::PrintToString(frame->faults);
    // Six words of 16 bits.
    EXPECT_EQ(frame->bits, 96u);
    EXPECT_EQ(std::vector(frame->header().begin(), frame->header().end()), eight_chip_header);
    EXPECT_EQ(std::vector(frame->data().begin(), frame->data().end()),
              (std::vector<std::uint16_t>{0x1234, 0x8001, 0x0000}));
    // The read of pad 54 took index 0, so the frame starts at 1.
    EXPECT_EQ(frame->begin, 1u);
    // The end is one past the frame's last call. The frame has 2 + 96 * 3 + 2 = 292 calls at
    // indexes 1 to 292, and 293 is the trailing oen call.
    EXPECT_EQ(frame->end, r.calls.size() - 1);
    EXPECT_EQ(frame->pause_ns, kMbi6023MinPauseNs);
    EXPECT_FALSE(frame->irqs_masked);
}

TEST(Mbi6023FrameDecoder, SkipsCallsOnOtherPadsInsideAFrame)
{
    Recorder r;
    r.start();
    r.word(0xFC00);
    r.call(PadOp::read, 70);
    r.word(0xFFFF);
    r.call(PadOp::high, 130);
    r.word(0xFFFF);
    r.finish();
    auto frame = decode_mbi6023_frame(r.calls);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->ok()) << testing::PrintToString(frame->faults);
    EXPECT_EQ(frame->words, (std::vector<std::uint16_t>{0xFC00, 0xFFFF, 0xFFFF}));
}

TEST(Mbi6023FrameDecoder, FindsEveryFrameInARecord)
{
    Recorder r;
    r.frame({0xFC00, 0xFFFF, 0xFFFF});
    r.frame({0xFC00, 0xFC07, 0x9007, 0xFF00});
    auto frames = decode_mbi6023_frames(r.calls);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].ok() && frames[1].ok());
    // Three words are all header, which makes a valid frame without data.
    EXPECT_TRUE(frames[0].data().empty());
    EXPECT_EQ(frames[1].words.back(), 0xFF00);
    // With an exclusive end, frames written back to back share this index.
    EXPECT_EQ(frames[0].end, frames[1].begin);
}

TEST(Mbi6023FrameDecoder, NoStartConditionIsNoFrame)
{
    Recorder r;
    r.call(PadOp::oen, clk);
    r.call(PadOp::oen, dat);
    r.call(PadOp::low, clk);
    r.call(PadOp::high, dat); // data rises with the clock low: no start
    r.call(PadOp::high, clk);
    EXPECT_FALSE(decode_mbi6023_frame(r.calls));
    EXPECT_TRUE(decode_mbi6023_frames(r.calls).empty());
}

TEST(Mbi6023FrameDecoder, MarksInterruptsMaskedDuringTheFrame)
{
    Recorder r;
    r.frame(eight_chip_header);
    // One masked call is enough to mark the frame. Index 60 lies inside its 148 calls: after the
    // two start calls it is the data call of bit 19, counted from 0.
    r.calls[60].irqs_off = true;
    auto frame = decode_mbi6023_frame(r.calls);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->irqs_masked);
}

struct Spoiled {
    const char *name;
    std::function<void(Recorder &)> write;
    const char *fault; // a piece of the first fault's text
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// object's raw bytes.
void PrintTo(const Spoiled &s, std::ostream *os) { *os << s.name; }

class Mbi6023FrameFaults : public testing::TestWithParam<Spoiled> {};

TEST_P(Mbi6023FrameFaults, NamesTheFault)
{
    Recorder r;
    GetParam().write(r);
    auto frame = decode_mbi6023_frame(r.calls);
    // A spoiled frame must still be returned, with its faults listed; only a missing start yields
    // no frame.
    ASSERT_TRUE(frame);
    ASSERT_FALSE(frame->ok());
    EXPECT_NE(frame->faults.front().find(GetParam().fault), std::string::npos)
        << frame->faults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, Mbi6023FrameFaults,
    testing::Values(Spoiled{"BitWithoutDataCall",
                            [](Recorder &r) {
                                r.start();
                                r.word(0xFC00);
                                // Bits count from 0, so the one after a full word is bit 16.
                                r.call(PadOp::high, clk); // level kept, data pad not called
                                r.call(PadOp::low, clk);
                                r.finish();
                            },
                            "bit 16: the call after the rising clock edge is low 139"},
                    Spoiled{"DataChangedBeforeRisingEdge",
                            [](Recorder &r) {
                                r.start();
                                r.word(0xFC00);
                                r.call(PadOp::low, dat);
                                r.call(PadOp::high, clk);
                                r.call(PadOp::low, clk);
                                r.finish();
                            },
                            "after 16 bits comes low 140"},
                    Spoiled{"DataChangedWhileClockLow",
                            [](Recorder &r) {
                                r.start();
                                r.call(PadOp::high, clk);
                                r.call(PadOp::high, dat);
                                r.call(PadOp::high, dat);
                                r.call(PadOp::low, clk);
                                r.finish();
                            },
                            "bit 0: after the data call comes high 140"},
                    Spoiled{"ShortPause",
                            [](Recorder &r) {
                                r.start();
                                for (auto w : eight_chip_header)
                                    r.word(w);
                                // One nanosecond short, with everything else well formed, so the
                                // pause is the first fault.
                                r.finish(kMbi6023MinPauseNs - 1);
                            },
                            "under 1 ms"},
                    Spoiled{"DataLeftHigh",
                            [](Recorder &r) {
                                r.start();
                                for (auto w : eight_chip_header)
                                    r.word(w);
                                // The first half of finish with a full pause; the closing data low
                                // is left out.
                                r.call(PadOp::low, clk, kMbi6023MinPauseNs);
                            },
                            "followed by the end of the record, not low 140"},
                    Spoiled{"PartialWord",
                            [](Recorder &r) {
                                r.start();
                                for (auto w : eight_chip_header)
                                    r.word(w);
                                // 3 * 16 + 1 = 49 bits.
                                r.bit(true);
                                r.finish();
                            },
                            "49 bits are not a whole number"},
                    Spoiled{"NoHeader",
                            [](Recorder &r) {
                                r.start();
                                // A whole word, so the bit count passes and the missing header
                                // words are what gets reported.
                                r.word(0xFC00);
                                r.finish();
                            },
                            "fewer than the 3 header words"},
                    Spoiled{"StartWithoutBits",
                            [](Recorder &r) {
                                r.start();
                                // The clock falls with no bit sent, which the decoder does not
                                // accept as the end of a frame.
                                r.finish();
                            },
                            "after 0 bits comes low 139"},
                    Spoiled{"RecordEndsMidFrame",
                            [](Recorder &r) {
                                r.start();
                                r.word(0xFC00);
                            },
                            "after 16 bits comes the end of the record"}),
    [](const testing::TestParamInfo<Spoiled> &info) { return info.param.name; });

} // namespace
} // namespace panel

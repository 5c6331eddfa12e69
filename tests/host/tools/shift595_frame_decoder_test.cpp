// The frame decoder is the oracle of every waveform test, so its own faults
// would hide the module's: it must read a correct frame exactly and name
// each way a frame can be malformed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hc595_frame.hpp"
#include "pad_call.hpp"

namespace panel {
namespace {

constexpr std::uint64_t phase = 100'000;

// A correct frame of value as the wire operation makes it: latch low, then
// per bit data, clock high, wait, clock low, wait; then latch high.
std::vector<PadCall> frame_calls(std::uint64_t value, std::uint64_t t0 = 1'000'000, int cpu = 1)
{
    std::vector<PadCall> calls;
    std::uint64_t t = t0;
    auto call = [&](PadOp op, int pad) {
        calls.push_back({calls.size(), t, cpu, true, op, pad, 0});
        t += 500;
    };
    call(PadOp::low, hc595_latch_pad);
    for (int bit = 47; bit >= 0; --bit) {
        call(value >> bit & 1 ? PadOp::high : PadOp::low, hc595_data_pad);
        call(PadOp::high, hc595_clock_pad);
        t += phase;
        call(PadOp::low, hc595_clock_pad);
        t += phase;
    }
    call(PadOp::high, hc595_latch_pad);
    return calls;
}

bool has_fault(const Hc595Frame &frame, const std::string &needle)
{
    for (const auto &f : frame.faults)
        if (f.find(needle) != std::string::npos)
            return true;
    return false;
}

TEST(Hc595FrameDecoder, ReadsCorrectFramesExactly)
{
    for (std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1} << 47,
                                std::uint64_t{0xa5'0000'0100}, hc595_wire_mask}) {
        SCOPED_TRACE(value);
        const auto calls = frame_calls(value);
        const auto frames = decode_hc595_frames(calls);
        ASSERT_EQ(frames.size(), 1u);
        const auto &f = frames[0];
        EXPECT_TRUE(f.shape_ok()) << describe_hc595_frame(f);
        EXPECT_EQ(f.value, value);
        EXPECT_EQ(f.clock_rises, 48);
        EXPECT_TRUE(f.irqs_masked);
        EXPECT_EQ(f.cpu, 1);
        EXPECT_EQ(f.begin_index, 0u);
        EXPECT_EQ(f.end_index, calls.size() - 1);
        EXPECT_EQ(f.start_ns, calls.front().t_ns);
        EXPECT_EQ(f.end_ns, calls.back().t_ns);
        ASSERT_EQ(f.clock_high_ns.size(), 48u);
        ASSERT_EQ(f.clock_low_ns.size(), 48u);
        // High: clock high call + 500 + phase; low: + 500 to data + 500 to clock.
        EXPECT_EQ(f.min_clock_high_ns(), phase + 500);
        EXPECT_EQ(f.clock_low_ns.front(), phase + 1000);
        // The last low phase runs from the last falling edge to the latch.
        EXPECT_EQ(f.clock_low_ns.back(), phase + 500);
    }
}

TEST(Hc595FrameDecoder, KeepsFramesApartAndIgnoresOtherPads)
{
    auto calls = frame_calls(0x123456789abc);
    auto second = frame_calls(0xfedcba987654, calls.back().t_ns + 2'000'000, 0);
    calls.insert(calls.end(), second.begin(), second.end());
    // Another CPU reading a button in the middle of the first frame.
    calls.insert(calls.begin() + 40, PadCall{0, calls[40].t_ns, 0, false, PadOp::read, 70, 1});
    const auto frames = decode_hc595_frames(calls);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].shape_ok()) << describe_hc595_frame(frames[0]);
    EXPECT_TRUE(frames[1].shape_ok()) << describe_hc595_frame(frames[1]);
    EXPECT_TRUE(frames[0].irqs_masked);
    EXPECT_EQ(frames[0].value, 0x123456789abcu);
    EXPECT_EQ(frames[1].value, 0xfedcba987654u);
    EXPECT_EQ(frames[1].cpu, 0);
    EXPECT_EQ(frames[1].begin_index, frames[0].end_index + 1);
}

// Index of the call that drives bit `bit`'s data (bit 47 is the first).
constexpr std::size_t data_call(int bit) { return 1 + 3 * static_cast<std::size_t>(47 - bit); }

struct Malformed {
    const char *name;
    std::function<void(std::vector<PadCall> &)> spoil;
    const char *fault; // nullptr: the shape stays right
    bool masked = true;
};

TEST(Hc595FrameDecoder, NamesEachMalformation)
{
    const std::vector<Malformed> cases = {
        {"one bit short",
         [](auto &c) { c.erase(c.begin() + data_call(0), c.begin() + data_call(0) + 3); },
         "47 clock rising edges"},
        {"clock rises without data just before",
         [](auto &c) { std::swap(c[data_call(10)], c[data_call(10) + 1]); },
         "without the data set just before"},
        {"data changes while the clock is high",
         [](auto &c) { c.insert(c.begin() + data_call(5) + 2, c[data_call(5)]); },
         "data changed while the clock was high"},
        {"latch pulsed after the first bit",
         [](auto &c) {
             PadCall high = c.back(), low = c.front();
             c.insert(c.begin() + data_call(46), {high, low});
         },
         "1 clock rising edges"},
        {"clock left high at the latch", [](auto &c) { c.erase(c.end() - 2); },
         "clock still high when the latch rose"},
        {"another CPU drives the data pad",
         [](auto &c) {
             PadCall foreign = c[data_call(20)];
             foreign.cpu = 3;
             foreign.irqs_off = false;
             c.insert(c.begin() + data_call(20) + 3, foreign);
         },
         "cpu 3 drove pad 130"},
        {"trace ends inside the frame", [](auto &c) { c.pop_back(); },
         "the trace ends before the latch rose"},
        {"interrupts open for one call of the frame's CPU",
         [](auto &c) { c[data_call(30)].irqs_off = false; }, nullptr, false},
        {"interrupts open at the latch low", [](auto &c) { c.front().irqs_off = false; }, nullptr,
         false},
    };
    for (const auto &m : cases) {
        SCOPED_TRACE(m.name);
        auto calls = frame_calls(0x5555'aaaa'0f0f);
        m.spoil(calls);
        const auto frames = decode_hc595_frames(calls);
        ASSERT_FALSE(frames.empty());
        const auto &f = frames[0];
        if (m.fault) {
            EXPECT_FALSE(f.shape_ok());
            EXPECT_TRUE(has_fault(f, m.fault)) << describe_hc595_frame(f);
        } else {
            EXPECT_TRUE(f.shape_ok()) << describe_hc595_frame(f);
        }
        EXPECT_EQ(f.irqs_masked, m.masked);
    }
}

TEST(Hc595FrameDecoder, LatchHighOutsideAFrameStartsNothing)
{
    std::vector<PadCall> calls = {{0, 10, 0, false, PadOp::high, hc595_latch_pad, 0},
                                  {1, 20, 0, false, PadOp::high, hc595_clock_pad, 0},
                                  {2, 30, 0, false, PadOp::low, hc595_clock_pad, 0}};
    EXPECT_TRUE(decode_hc595_frames(calls).empty());
}

} // namespace
} // namespace panel

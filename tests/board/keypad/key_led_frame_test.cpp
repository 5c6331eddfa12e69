// A key LED frame as the stand-in pad driver records it, decoded back into
// words with its timing: the header for the chain of eight, then the 96 data
// words. What goes into the words (header values, parity, word order,
// brightness scaling, when a frame is sent) is proven by the KUnit suites
// keypad_mbi6023_link and keypad_key_led.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "key_led_probe.hpp"
#include "mbi6023_frame.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"

using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::key_led;

namespace {

const std::vector<std::uint16_t> kEightChipHeader = {0xFC00, 0xFC07, 0x9007};
constexpr std::size_t kFrameWords = 96;
// Three calls a bit for 99 words, two for the start, two at the end.
constexpr std::size_t kEightChipLinkCalls = 3 * 16 * 99 + 4;

struct Recorded {
    int rc = 0;
    std::vector<PadCall> calls;
    std::vector<Mbi6023Frame> frames;
};

// Runs one probe command on a cleared pad record and decodes what it sent.
Recorded run_recorded(KeyLedProbe &probe, const std::string &command)
{
    padsim::clear_trace();
    Recorded r;
    r.rc = probe.command(command);
    r.calls = padsim::trace();
    r.frames = decode_mbi6023_frames(r.calls);
    note("'" + command + "': " + std::to_string(r.frames.size()) + " frame(s), " +
         std::to_string(mbi6023_link_calls(r.calls).size()) + " link pad calls");
    for (const auto &f : r.frames) {
        note("  header " + format_words(f.header()) + "; data " + format_words(f.data(), 4) + " (" +
             std::to_string(f.data().size()) + " words); pause " + std::to_string(f.pause_ns) +
             " ns");
        for (const auto &fault : f.faults)
            note("  fault: " + fault);
    }
    return r;
}

std::vector<std::uint16_t> as_vector(std::span<const std::uint16_t> s)
{
    return {s.begin(), s.end()};
}

bool all_equal(std::span<const std::uint16_t> words, std::uint16_t value)
{
    return std::all_of(words.begin(), words.end(), [value](auto w) { return w == value; });
}

} // namespace

PANEL_TEST(key_led_frame, eight_chips_send_header_then_ninety_six_words)
{
    KeyLedProbe probe;
    REQUIRE_EQ(probe.load_result(), 0);
    REQUIRE_EQ(probe.command("init"), 0);
    // Every base word 0xA5C3; scaling at 100 % keeps the high byte only.
    REQUIRE_EQ(probe.command("base 0xA5C3"), 0);
    REQUIRE_EQ(probe.command("set_pwm 0"), 0);

    Recorded r = run_recorded(probe, "pwm 100");
    REQUIRE_EQ(r.rc, 0);
    REQUIRE_EQ(r.frames.size(), 1u);
    const Mbi6023Frame &f = r.frames.front();
    // The start and the first bits, and the close, as recorded.
    const std::vector<PadCall> link = mbi6023_link_calls(r.calls);
    for (std::size_t i = 0; i < link.size(); ++i)
        if (i < 11 || i + 2 >= link.size())
            note("  call " + format_pad_call(link[i]));
    note("  frame " + std::to_string(f.finish_ns - f.start_ns) + " ns for " +
         std::to_string(f.bits) + " bits");
    CHECK(f.ok());
    CHECK_EQ(as_vector(f.header()), kEightChipHeader);
    CHECK_EQ(f.data().size(), kFrameWords);
    CHECK(all_equal(f.data(), 0xA500));
    CHECK_GE(f.pause_ns, kMbi6023MinPauseNs);
    CHECK(!f.irqs_masked);
    // Nothing but the frame touched the two link pads.
    CHECK_EQ(mbi6023_link_calls(r.calls).size(), kEightChipLinkCalls);
}

// Key LED frames as the stand-in pad driver records them, decoded back into
// words: the header for the chain of eight, the header-only frame of a chain
// not yet started, and the brightness scaling of the data words.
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

    auto state = probe.state();
    REQUIRE(state.has_value());
    CHECK_EQ(state->key_pwm, 100u);
    CHECK_EQ(state->out.size(), kFrameWords);
    CHECK(all_equal(state->out, 0xA500));
}

PANEL_TEST(key_led_frame, data_words_go_out_from_the_last_to_the_first)
{
    KeyLedProbe probe;
    REQUIRE_EQ(probe.load_result(), 0);
    REQUIRE_EQ(probe.command("init"), 0);
    // Word i carries level i + 1, so every word on the wire names its index.
    for (std::size_t i = 0; i < kFrameWords; ++i)
        REQUIRE_EQ(probe.command("word " + std::to_string(i) + " " + std::to_string((i + 1) << 8)),
                   0);
    REQUIRE_EQ(probe.command("set_pwm 0"), 0);
    Recorded r = run_recorded(probe, "pwm 100");
    REQUIRE_EQ(r.frames.size(), 1u);
    std::vector<std::uint16_t> expected;
    for (std::size_t i = kFrameWords; i-- > 0;)
        expected.push_back(static_cast<std::uint16_t>((i + 1) << 8));
    CHECK(r.frames.front().ok());
    CHECK_EQ(as_vector(r.frames.front().data()), expected);
}

PANEL_TEST(key_led_frame, chain_not_started_sends_header_words_only)
{
    KeyLedProbe probe;
    REQUIRE_EQ(probe.load_result(), 0);
    auto state = probe.state();
    REQUIRE(state.has_value());
    REQUIRE_EQ(state->chip_count, 0u);

    Recorded r = run_recorded(probe, "send");
    REQUIRE_EQ(r.rc, 0);
    REQUIRE_EQ(r.frames.size(), 1u);
    const Mbi6023Frame &f = r.frames.front();
    CHECK(f.ok());
    CHECK_EQ(f.words, (std::vector<std::uint16_t>{0xFC00, 0xFFFF, 0xFFFF}));
    CHECK_EQ(f.bits, 48u);
    CHECK_GE(f.pause_ns, kMbi6023MinPauseNs);
}

PANEL_TEST(key_led_frame, brightness_scales_the_high_byte_of_every_word)
{
    struct Case {
        const char *base;
        const char *before; // a brightness other than the one asked for
        unsigned percent;
        std::uint16_t want;
    };
    const Case cases[] = {
        {"0xFF00", "0", 100, 0xFF00},
        {"0x1234", "0", 100, 0x1200},
        {"0xFFFF", "100", 50, 0x7F00},
        {"0xFFFF", "100", 0, 0x0000},
    };

    KeyLedProbe probe;
    REQUIRE_EQ(probe.load_result(), 0);
    REQUIRE_EQ(probe.command("init"), 0);
    for (const Case &c : cases) {
        note(std::string("base ") + c.base + " at " + std::to_string(c.percent) + " %");
        REQUIRE_EQ(probe.command(std::string("base ") + c.base), 0);
        REQUIRE_EQ(probe.command(std::string("set_pwm ") + c.before), 0);
        Recorded r = run_recorded(probe, "pwm " + std::to_string(c.percent));
        REQUIRE_EQ(r.frames.size(), 1u);
        CHECK(r.frames[0].ok());
        CHECK_EQ(as_vector(r.frames[0].header()), kEightChipHeader);
        CHECK_EQ(r.frames[0].data().size(), kFrameWords);
        CHECK(all_equal(r.frames[0].data(), c.want));
        auto state = probe.state();
        REQUIRE(state.has_value());
        CHECK(all_equal(state->out, c.want));
        CHECK_EQ(state->key_pwm, c.percent);
    }
}

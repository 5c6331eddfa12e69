// When a brightness change sends a frame: only when the percentage differs
// from the one stored, and the full-brightness refresh sends once after a
// lower level was stored.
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

// Link pad calls that one probe command made.
std::vector<PadCall> link_calls_of(KeyLedProbe &probe, const std::string &command)
{
    padsim::clear_trace();
    REQUIRE_EQ(probe.command(command), 0);
    auto calls = mbi6023_link_calls(padsim::trace());
    note("'" + command + "': " + std::to_string(calls.size()) + " link pad calls");
    return calls;
}

unsigned key_pwm_of(const KeyLedProbe &probe)
{
    auto state = probe.state();
    REQUIRE(state.has_value());
    return state->key_pwm;
}

} // namespace

PANEL_TEST(key_led_brightness, same_percentage_sends_nothing)
{
    KeyLedProbe probe;
    REQUIRE_EQ(probe.load_result(), 0);
    REQUIRE_EQ(probe.command("init"), 0);
    REQUIRE_EQ(key_pwm_of(probe), 100u);
    CHECK(link_calls_of(probe, "pwm 100").empty());
    CHECK(link_calls_of(probe, "default").empty());
    REQUIRE_EQ(probe.command("set_pwm 40"), 0);
    CHECK(link_calls_of(probe, "pwm 40").empty());
    CHECK_EQ(key_pwm_of(probe), 40u);
}

PANEL_TEST(key_led_brightness, default_after_a_lower_level_sends_one_frame)
{
    KeyLedProbe probe;
    REQUIRE_EQ(probe.load_result(), 0);
    REQUIRE_EQ(probe.command("init"), 0);
    REQUIRE_EQ(probe.command("set_pwm 40"), 0);

    auto calls = link_calls_of(probe, "default");
    auto frames = decode_mbi6023_frames(calls);
    REQUIRE_EQ(frames.size(), 1u);
    for (const auto &fault : frames[0].faults)
        note("fault: " + fault);
    CHECK(frames[0].ok());
    CHECK_EQ(std::vector(frames[0].header().begin(), frames[0].header().end()),
             (std::vector<std::uint16_t>{0xFC00, 0xFC07, 0x9007}));
    // The base frame is all zero after start-up.
    CHECK_EQ(std::vector(frames[0].data().begin(), frames[0].data().end()),
             std::vector<std::uint16_t>(96, 0));
    CHECK_EQ(key_pwm_of(probe), 100u);

    CHECK(link_calls_of(probe, "default").empty());
    CHECK_EQ(key_pwm_of(probe), 100u);
}

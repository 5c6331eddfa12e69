// The board's demonstration (vm/demo, what ./start-board.sh shows) run as
// start-board runs it: both modules loaded, paneld running, /bin/panel_demo
// to its end.
#include <linux/input-event-codes.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "panel_test.hpp"
#include "program.hpp"
#include "service_board.hpp"
#include "shift595_board.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::tools;

namespace {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct UnloadAtEnd {
    ~UnloadAtEnd()
    {
        if (is_loaded(shift595::kModule))
            unload_module(shift595::kModule);
    }
};

} // namespace

PANEL_TEST(tools_demo, shows_latched_frames_key_records_and_the_led_commands)
{
    // The keypad first: its load resets the pad stand-in, which the
    // shift-register load (and its blink, which the demo shows) must follow.
    keypad::Load keys;
    REQUIRE_EQ(keys.result(), 0);
    UnloadAtEnd unload;
    REQUIRE_EQ(load_module(shift595::kModuleFile), 0);
    service::write_config();
    service::Paneld paneld; // stopped before the modules unload
    REQUIRE(paneld.ready());

    auto run = run_program({"/bin/panel_demo", "--socket", service::kSocket});
    CHECK_EQ(run.status, 0);
    CHECK_EQ(run.err, std::string());
    const auto lines = lines_of(run.out);

    // Every frame shown was latched whole: a frame caught mid-send would
    // show a value that never was on the outputs.
    static const std::regex frame_re(R"(^  t= *[0-9.]+ ms  outputs (0x[0-9a-f]{12})  (.*)$)");
    std::vector<std::string> blink, refresh;
    bool after_write = false;
    for (const auto &line : lines) {
        std::smatch m;
        after_write = after_write || line.starts_with("refresh frames after the write");
        if (!std::regex_match(line, m, frame_re))
            continue;
        CHECK_EQ(m[2].str(), std::string("interrupts masked"));
        (after_write ? refresh : blink).push_back(m[1]);
    }
    CHECK_EQ(blink,
             (std::vector<std::string>{"0xffffffffffff", "0x000000000000", "0xffffffffffff",
                                       "0x000000000000", "0xffffffffffff", "0x000000000000"}));
    CHECK_GE(refresh.size(), 1u);
    for (const auto &value : refresh)
        CHECK_EQ(value, std::string("0xa5a500000100"));

    auto has = [&](const std::string &want) {
        for (const auto &line : lines)
            if (line == want)
                return true;
        return false;
    };
    CHECK(has("start-up blink: 6 frame(s) latched"));
    CHECK(has("$ panelctl status"));
    CHECK(has("  keypad node          /dev/tormel_keypad"));
    CHECK(has("$ panelctl out set 0x5a5aa5a500000100"));
    CHECK(has("  0x5a5aa5a500000100"));
    // Encoder records are queued, so none is lost however the reader is
    // scheduled: three detents of encoder 0, two of encoder 3.
    std::vector<std::string> encoder_lines;
    for (const auto &line : lines)
        if (line.starts_with("  C ") || line.starts_with("  F "))
            encoder_lines.push_back(line);
    std::vector<std::string> want_encoders(6, "  C 3 (encoder 0, phase A leads)");
    want_encoders.insert(want_encoders.end(), 4, "  F 4 (encoder 3, phase B leads)");
    CHECK_EQ(encoder_lines, want_encoders);

    // The same presses and turns on the input device, as evtest prints
    // them: the default key map, a SYN_REPORT after each.
    static const std::regex event_re(R"(^  Event: time [0-9]+\.[0-9]{6}, (.*)$)");
    std::vector<std::string> events;
    for (const auto &line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, event_re))
            events.push_back(m[1]);
    }
    auto key = [](unsigned code, const char *name, int value) {
        return "type 1 (EV_KEY), code " + std::to_string(code) + " (" + name + "), value " +
               std::to_string(value);
    };
    auto rel = [](unsigned code, const char *name, int value) {
        return "type 2 (EV_REL), code " + std::to_string(code) + " (" + name + "), value " +
               std::to_string(value);
    };
    const std::string syn = "-------------- SYN_REPORT ------------";
    std::vector<std::string> want_events;
    auto add = [&](const std::string &event) {
        want_events.insert(want_events.end(), {event, syn});
    };
    add(key(KEY_PROG1, "KEY_PROG1", 1));
    add(key(KEY_PROG1, "KEY_PROG1", 0));
    for (int i = 0; i < 6; ++i)
        add(rel(REL_DIAL, "REL_DIAL", 1));
    for (int i = 0; i < 4; ++i)
        add(rel(REL_MISC, "REL_MISC", -1));
    for (auto [code, name] : {std::pair{KEY_PROG2, "KEY_PROG2"}, {KEY_PROG3, "KEY_PROG3"}}) {
        add(key(code, name, 1));
        add(key(code, name, 0));
    }
    CHECK_EQ(events, want_events);
    CHECK(has("$ panelctl color 5 2"));
    CHECK(has("    kernel log: key val=[5] > KEY_NULL2 val=[0]"));
    CHECK(has("    kernel log: nothing"));
    CHECK(has("    key LED chain (pads 139, 140): 0 pad call(s)"));
    CHECK(!lines.empty() && lines.back() == "== demo done");
    CHECK_EQ(paneld.stop(SIGTERM), 0);
}

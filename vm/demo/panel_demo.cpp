// The front panel at work on the virtual board: the start-up blink as it
// went over the wire, an image written from user space arriving on the
// chain, a program reading button and encoder records while a "hand"
// presses buttons and turns encoders through the stand-in pad driver, and
// the two key LED commands with what each does.
//
// The board loads the stand-in, the keypad module and the shift-register
// module before this runs. Every line goes out as it is printed, so a
// watcher sees the demo as it happens.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "hc595_frame.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "panel/keypad.hpp"
#include "panel/shift_register.hpp"

using namespace std::chrono_literals;
namespace padsim = panel::vmtest::padsim;

namespace {

// Only frames that were latched: a frame still being sent when the record
// was read is not yet on the outputs.
std::vector<panel::Hc595Frame> latched_frames(const std::vector<panel::PadCall> &calls)
{
    std::vector<panel::Hc595Frame> latched;
    for (auto &frame : panel::decode_hc595_frames(calls))
        if (frame.shape_ok())
            latched.push_back(std::move(frame));
    return latched;
}

void show_frames(const char *title, const std::vector<panel::Hc595Frame> &frames)
{
    std::printf("%s: %zu frame(s) latched\n", title, frames.size());
    for (const auto &frame : frames)
        std::printf("  t=%8.3f ms  outputs 0x%012llx  %s\n",
                    static_cast<double>(frame.start_ns) / 1e6,
                    static_cast<unsigned long long>(frame.value),
                    frame.irqs_masked ? "interrupts masked" : "INTERRUPTS NOT MASKED");
}

void blink_and_image()
{
    // The blink ran while the module loaded; the stand-in recorded it.
    auto frames = latched_frames(padsim::trace());
    if (frames.size() > 6)
        frames.resize(6);
    show_frames("start-up blink", frames);

    panel::ShiftRegister chain;
    const std::uint64_t image =
        0x5a5aa5a5'00000100; // LCD enable, a pattern, and bits 48-63 that stay off the wire
    padsim::clear_trace();
    chain.write_image(image);
    std::printf("wrote image 0x%016llx, read back 0x%016llx\n",
                static_cast<unsigned long long>(image),
                static_cast<unsigned long long>(chain.read_image()));
    std::this_thread::sleep_for(500ms); // two refresh periods
    show_frames("refresh frames after the write", latched_frames(padsim::trace()));
}

// Presses and turns things on the panel, as a person would.
void hand(std::atomic<bool> &done)
{
    auto press = [](int pad) {
        padsim::set_level(pad, 0);
        std::this_thread::sleep_for(60ms);
        padsim::set_level(pad, 1);
        std::this_thread::sleep_for(60ms);
    };
    // One detent of an encoder: phase A leads phase B, or B leads A.
    auto detent = [](int encoder, bool a_leads) {
        const int a = 54 + 2 * encoder, b = a + 1;
        padsim::set_level(a_leads ? a : b, 0);
        padsim::set_level(a_leads ? b : a, 0);
        padsim::set_level(a_leads ? a : b, 1);
        padsim::set_level(a_leads ? b : a, 1);
        std::this_thread::sleep_for(30ms);
    };
    press(147);
    for (int i = 0; i < 3; ++i)
        detent(0, true);
    for (int i = 0; i < 2; ++i)
        detent(3, false);
    press(70);
    press(71);
    done = true;
}

void keys(panel::Keypad &keypad)
{
    std::atomic<bool> done = false;
    std::thread person(hand, std::ref(done));
    std::printf("reading /dev/tormel_keypad while buttons are pressed and encoders turned\n"
                "(buttons K, A, B on pads 147, 70, 71; encoder e on pads 54+2e and 55+2e):\n");
    for (;;) {
        auto event = keypad.poll();
        if (event) {
            std::printf("  %s\n", panel::describe(*event).c_str());
            continue;
        }
        if (done)
            break;
        std::this_thread::sleep_for(10ms);
    }
    person.join();
    while (auto event = keypad.poll())
        std::printf("  %s\n", panel::describe(*event).c_str());
}

// The kernel log lines a command left, and what reached the key LED pads.
void show_effect(panel::vmtest::Kmsg &kmsg)
{
    bool logged = false;
    for (const auto &record : kmsg.collect()) {
        std::string text = record.text;
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        if (record.facility == 0) {
            std::printf("    kernel log: %s\n", text.c_str());
            logged = true;
        }
    }
    if (!logged)
        std::printf("    kernel log: nothing\n");
    int led_calls = 0;
    for (const auto &call : padsim::trace())
        led_calls += call.pad == 139 || call.pad == 140;
    std::printf("    key LED chain (pads 139, 140): %d pad call(s)\n", led_calls);
}

void led_commands(panel::Keypad &keypad)
{
    std::printf("key LED commands written to /dev/tormel_keypad:\n");
    {
        padsim::clear_trace();
        panel::vmtest::Kmsg kmsg;
        keypad.set_color(5, 13);
        std::printf(
            "  colour: key 5, colour 13 (13 mod 11 = 2, orange), as `panelctl color 5 13`:\n"
            "  logs the key; no LED changes\n");
        show_effect(kmsg);
    }
    {
        padsim::clear_trace();
        panel::vmtest::Kmsg kmsg;
        keypad.set_brightness(50);
        std::printf("  brightness: level 50, as `panelctl brightness 50`:\n"
                    "  stores the level for the next key LED frame; nothing is sent now\n");
        show_effect(kmsg);
    }
}

} // namespace

int main()
{
    // Lines reach the board's results channel as they are printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        std::printf("== front panel demo\n");
        blink_and_image();
        panel::Keypad keypad;
        keys(keypad);
        led_commands(keypad);
        std::printf("== demo done\n");
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "panel_demo: %s\n", error.what());
        return 1;
    }
}

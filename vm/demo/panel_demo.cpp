// The front panel at work on the virtual board: the start-up blink as it
// went over the wire, an image written from user space arriving on the
// chain, and a program reading button and encoder records while a "hand"
// presses buttons and turns encoders through the stand-in pad driver.
//
// The board loads the stand-in, the keypad module and the shift-register
// module before this runs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "hc595_frame.hpp"
#include "padsim.hpp"
#include "panel/keypad.hpp"
#include "panel/shift_register.hpp"

using namespace std::chrono_literals;
namespace padsim = panel::vmtest::padsim;

namespace {

void show_frames(const char *title, const std::vector<panel::Hc595Frame> &frames)
{
    std::printf("%s: %zu frame(s)\n", title, frames.size());
    for (const auto &frame : frames)
        std::printf("  t=%8.3f ms  outputs 0x%012llx  %s\n", frame.start_ns / 1e6,
                    static_cast<unsigned long long>(frame.value),
                    frame.irqs_masked ? "interrupts masked" : "INTERRUPTS NOT MASKED");
}

void blink_and_image()
{
    // The blink ran while the module loaded; the stand-in recorded it.
    auto frames = panel::decode_hc595_frames(padsim::trace());
    if (frames.size() > 6)
        frames.resize(6);
    show_frames("start-up blink", frames);

    panel::ShiftRegister chain;
    const std::uint64_t image = 0x5a5aa5a5'00000100; // LCD enable, a pattern, and bits 48-63 that stay off the wire
    padsim::clear_trace();
    chain.write_image(image);
    std::printf("wrote image 0x%016llx, read back 0x%016llx\n",
                static_cast<unsigned long long>(image),
                static_cast<unsigned long long>(chain.read_image()));
    std::this_thread::sleep_for(500ms); // two refresh periods
    show_frames("refresh frames after the write", panel::decode_hc595_frames(padsim::trace()));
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

void keys()
{
    panel::Keypad keypad;
    std::atomic<bool> done = false;
    std::thread person(hand, std::ref(done));
    std::printf("reading /dev/tormel_keypad while buttons are pressed and encoders turned:\n");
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

} // namespace

int main()
{
    try {
        std::printf("== front panel demo\n");
        blink_and_image();
        keys();
        std::printf("== demo done\n");
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "panel_demo: %s\n", error.what());
        return 1;
    }
}

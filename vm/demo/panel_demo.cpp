// The front panel at work on the virtual board: the start-up blink as it
// went over the wire, then everything else through the panel service
// (paneld) as a user at the shell drives it with panelctl: an image written
// and arriving on the chain, key records read while a "hand" presses
// buttons and turns encoders through the stand-in pad driver, the same
// presses and turns as the service's input device reports them (as evtest
// shows them), and the two key LED commands with what each does.
//
//   panel_demo [--socket PATH]
//
// The board loads the stand-in, the keypad module and the shift-register
// module, and starts paneld, before this runs; --socket names the service's
// socket when it is not the default. Every line goes out as it is printed,
// so a watcher sees the demo as it happens.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hc595_frame.hpp"
#include "input_reader.hpp"
#include "keypad_pads.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "panel/client/service_panel.hpp"

using namespace std::chrono_literals;
namespace padsim = panel::vmtest::padsim;

namespace {

std::string g_socket; // empty: panelctl's default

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
        std::printf("  t=%8.3f ms  outputs %s  %s\n", static_cast<double>(frame.start_ns) / 1e6,
                    panel::hc595_frame_text(frame.value).c_str(),
                    frame.irqs_masked ? "interrupts masked" : "INTERRUPTS NOT MASKED");
}

// Runs `panelctl ARGS` as the shell would, shows the command line and what
// it printed (indented); throws when it fails.
void panelctl(const std::vector<std::string> &args)
{
    std::string shown = "$ panelctl";
    for (const auto &arg : args)
        shown += " " + arg;
    std::printf("%s\n", shown.c_str());

    std::vector<std::string> argv{"/bin/panelctl"};
    if (!g_socket.empty())
        argv.insert(argv.end(), {"--socket", g_socket});
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    cargv.reserve(argv.size() + 1);
    for (auto &arg : argv)
        cargv.push_back(arg.data());
    cargv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) < 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[1024];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof(buffer))) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
            std::printf("  %s\n", text.substr(0, end).c_str());
            text.erase(0, end + 1);
        }
    }
    ::close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(shown.substr(2) + " failed");
}

void blink_and_image()
{
    // The blink ran while the module loaded; the stand-in recorded it.
    auto frames = latched_frames(padsim::trace());
    if (frames.size() > 6)
        frames.resize(6);
    show_frames("start-up blink", frames);

    std::printf("the service holds both nodes; programs share them through it:\n");
    panelctl({"status"});
    // LCD enable, a pattern, and bits 48-63 that stay off the wire. The
    // service has written it when panelctl ends: every frame latched from
    // then on carries it.
    panelctl({"out", "set", "0x5a5aa5a500000100"});
    padsim::clear_trace();
    std::this_thread::sleep_for(500ms); // two refresh periods
    show_frames("refresh frames after the write", latched_frames(padsim::trace()));
}

// Presses and turns things on the panel, as a person would.
void hand()
{
    // A button is seen only by a read made while it is down, and a read
    // reports a button's change before the encoder records still queued. So
    // the hand holds each button, and rests after each button and after the
    // knobs, as a person would: longer than a poll can be held up on a busy
    // board (a refresh frame masks the CPU's interrupts, the host stalls it).
    const auto rest = 300ms;
    auto press = [rest](int pad) {
        padsim::set_level(pad, 0);
        std::this_thread::sleep_for(rest);
        padsim::set_level(pad, 1);
        std::this_thread::sleep_for(rest);
    };
    // One detent of an encoder: phase A leads phase B, or B leads A.
    auto detent = [](int encoder, bool a_leads) {
        const int a = panel::keypad_phase_a_pad(encoder), b = panel::keypad_phase_b_pad(encoder);
        padsim::set_level(a_leads ? a : b, 0);
        padsim::set_level(a_leads ? b : a, 0);
        padsim::set_level(a_leads ? a : b, 1);
        padsim::set_level(a_leads ? b : a, 1);
        std::this_thread::sleep_for(30ms);
    };
    press(panel::keypad_button_pad('K'));
    for (int i = 0; i < 3; ++i)
        detent(0, true);
    for (int i = 0; i < 2; ++i)
        detent(3, false);
    std::this_thread::sleep_for(rest);
    press(panel::keypad_button_pad('A'));
    press(panel::keypad_button_pad('B'));
}

// What the hand above makes: two records a press, two a detent.
constexpr int kRecords = 2 + 3 * 2 + 2 * 2 + 2 + 2;

void keys(panel::client::ServicePanel &service)
{
    const auto status = service.status();
    panel::board::InputReader input(status.input_device);
    std::vector<std::string> events;
    // A loaded board can leave the hand unscheduled for seconds.
    std::thread reader([&] { events = input.read(kRecords, 30s); });

    std::printf("key records through the service while buttons are pressed and encoders turned\n"
                "(buttons K, A, B on pads %d, %d, %d; encoder e on pads %d+2e and %d+2e):\n",
                panel::keypad_button_pad('K'), panel::keypad_button_pad('A'),
                panel::keypad_button_pad('B'), panel::keypad_phase_a_pad(0),
                panel::keypad_phase_b_pad(0));
    std::thread person([&service, subscribers = status.subscribers] {
        // The hand waits until panelctl has subscribed (at most 30 s), asking
        // now and then: each request takes the board's CPU from panelctl.
        for (int i = 0; i < 600 && service.status().subscribers == subscribers; ++i)
            std::this_thread::sleep_for(50ms);
        hand();
    });
    try {
        panelctl({"keys", "--count", std::to_string(kRecords), "--idle", "30000"});
    } catch (...) {
        person.join();
        reader.join();
        throw;
    }
    person.join();
    reader.join();

    std::printf("the same through the input device \"%s\" (%s), as evtest shows it:\n",
                input.name().c_str(), status.input_device.c_str());
    for (const auto &line : events)
        std::printf("  %s\n", line.c_str());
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

void led_commands()
{
    std::printf("key LED commands, which the service writes to /dev/tormel_keypad:\n");
    {
        padsim::clear_trace();
        panel::vmtest::Kmsg kmsg;
        panelctl({"color", "5", "2"});
        std::printf("  colour 2 (orange) for key 5: the module logs the key; no LED changes\n");
        show_effect(kmsg);
    }
    {
        padsim::clear_trace();
        panel::vmtest::Kmsg kmsg;
        panelctl({"brightness", "50"});
        std::printf("  brightness 50: stored for the next key LED frame; nothing is sent now\n");
        show_effect(kmsg);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Lines reach the board's results channel as they are printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && std::string(argv[1]) == "--socket") {
        g_socket = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: panel_demo [--socket PATH]\n");
        return 2;
    }
    try {
        std::printf("== front panel demo\n");
        blink_and_image();
        panel::client::ServicePanel service(
            g_socket.empty() ? panel::client::ServiceConnection::default_socket : g_socket);
        keys(service);
        led_commands();
        std::printf("== demo done\n");
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "panel_demo: %s\n", error.what());
        return 1;
    }
}

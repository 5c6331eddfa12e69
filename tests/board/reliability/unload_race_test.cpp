// Unloads that race what the modules are doing: rmmod while the refresh
// thread sends a frame, while the encoder interrupts storm, and while
// another thread keeps opening the node. None may oops or make a checker
// report, and nothing may stay registered. How many tries of each is a
// setting.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "reliability_board.hpp"
#include "shift595_board.hpp"
#include "sysinfo.hpp"

using namespace panel::vmtest;
namespace rel = panel::vmtest::reliability;

namespace {

bool shift595_gone()
{
    return !char_major(shift595::kNode) && !class_exists(shift595::kClass) &&
           !stat_dev(shift595::kNode) && threads_by_comm(shift595::kThread).empty();
}

constexpr int kLatchPad = 143;

bool latch_low()
{
    for (const auto &p : padsim::pad_states())
        if (p.pad == kLatchPad)
            return p.level == 0;
    return false;
}

// Unloads, retrying while the module is in use (an open in flight holds it).
int unload_retrying(const char *module)
{
    for (int i = 0; i < 10000; ++i) {
        const int r = unload_module(module);
        if (r != -EBUSY && r != -EAGAIN)
            return r;
        std::this_thread::yield();
    }
    return -EBUSY;
}

} // namespace

PANEL_TEST(reliability, unload_while_the_refresh_thread_sends_a_frame)
{
    const auto tries = static_cast<unsigned>(rel::setting("races", 1));
    Kmsg kmsg;
    unsigned mid_frame = 0, gone = 0;
    for (unsigned i = 0; i < tries; ++i) {
        shift595::Load load;
        REQUIRE_EQ(load.result(), 0);
        // A frame holds the latch pad low from its first bit to its end:
        // watch for that, then unload at once. After the first frames of
        // the refresh thread, so the blink is over.
        REQUIRE(shift595::wait_for_frames(1, load.end_ns(), shift595::kFrameWaitMs).has_value());
        for (int poll = 0; poll < 2000 && !latch_low(); ++poll) {
        }
        const std::uint64_t t = shift595::now_ns();
        REQUIRE_EQ(load.unload(), 0);
        // A frame that began before the unload and ended after it: the
        // unload came mid-frame (and waited for the frame to finish).
        for (const auto &f : shift595::frames(shift595::pad_trace()))
            if (f.start_ns <= t && f.end_ns >= t)
                mid_frame++;
        gone += shift595_gone();
    }
    note(std::to_string(tries) + " unloads aimed at a frame, " + std::to_string(mid_frame) +
         " landed inside one");
    CHECK_EQ(gone, tries);
    CHECK_EQ(rel::fault_lines(kmsg.collect()), std::vector<std::string>{});
}

PANEL_TEST(reliability, unload_during_an_encoder_interrupt_storm)
{
    const auto tries = static_cast<unsigned>(rel::setting("races", 1));
    Kmsg kmsg;
    unsigned gone = 0;
    std::uint64_t edges = 0;
    for (unsigned i = 0; i < tries; ++i) {
        keypad::Load load;
        REQUIRE_EQ(load.result(), 0);
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> moved{0};
        std::vector<std::thread> storm;
        storm.reserve(4);
        for (int s = 0; s < 4; ++s)
            storm.emplace_back([&, s] {
                for (int level = 0; !stop.load(); level ^= 1)
                    for (int e = s; e < keypad::kEncoders; e += 4) {
                        try {
                            padsim::set_level(keypad::phase_a_pad(e), level);
                            moved++;
                        } catch (const padsim::PadsimError &) {
                            // The line went away under the edge: fine.
                        }
                    }
                padsim::close_command_files();
            });
        // Let the storm build up, then unload in the middle of it.
        while (moved.load() < 64)
            std::this_thread::yield();
        const int r = load.unload();
        stop = true;
        for (auto &t : storm)
            t.join();
        edges += moved.load();
        CHECK_EQ(r, 0);
        gone += keypad::nothing_registered() && rel::requested_encoder_lines().empty();
    }
    note(std::to_string(tries) + " unloads during storms of " + std::to_string(edges) +
         " phase A edges in all");
    CHECK_EQ(gone, tries);
    CHECK_EQ(rel::fault_lines(kmsg.collect()), std::vector<std::string>{});
}

PANEL_TEST(reliability, open_racing_unload)
{
    const auto tries = static_cast<unsigned>(rel::setting("races", 1));
    Kmsg kmsg;
    unsigned gone = 0;
    std::map<int, std::uint64_t> outcomes; // open's errno (0: opened)
    for (unsigned i = 0; i < tries; ++i) {
        keypad::Load load;
        REQUIRE_EQ(load.result(), 0);
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> opens{0};
        std::map<int, std::uint64_t> seen;
        std::thread opener([&] {
            while (!stop.load()) {
                const int fd = ::open("/dev/tormel_keypad", O_RDWR | O_CLOEXEC);
                seen[fd >= 0 ? 0 : errno]++;
                opens++;
                if (fd >= 0) {
                    std::uint8_t b[2];
                    (void)::read(fd, b, sizeof(b));
                    ::close(fd);
                }
            }
        });
        while (opens.load() < 8)
            std::this_thread::yield();
        const int r = unload_retrying(keypad::kModule);
        // Opens after the unload find no node, or one going away.
        const std::uint64_t at_unload = opens.load();
        while (opens.load() < at_unload + 8)
            std::this_thread::yield();
        stop = true;
        opener.join();
        CHECK_EQ(r, 0);
        for (const auto &[e, n] : seen)
            outcomes[e] += n;
        gone += keypad::nothing_registered() && rel::requested_encoder_lines().empty();
    }
    std::string summary;
    for (const auto &[e, n] : outcomes)
        summary += " " + std::string(e == 0 ? "opened" : "errno " + std::to_string(e)) + ": " +
                   std::to_string(n) + ";";
    note(std::to_string(tries) + " unloads racing opens;" + summary);
    for (const auto &[e, n] : outcomes)
        CHECK(e == 0 || e == EBUSY || e == ENOENT || e == ENXIO || e == ENODEV);
    CHECK_EQ(gone, tries);
    CHECK_EQ(rel::fault_lines(kmsg.collect()), std::vector<std::string>{});
}

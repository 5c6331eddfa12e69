// The LCD panel enable operation and power-up sequence, and frames sent back
// to back, run through the test probe panel_lcd_probe (its own copies of the
// wire and panel operations, its own image, no refresh thread: every frame
// in the record is one it sent). That a frame keeps its caller's interrupt
// state is proven by the KUnit suite shift595_hc595_wire.
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "shift595_board.hpp"

using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::shift595;

namespace {

const std::string kProbeDir = "/sys/kernel/debug/panel_lcd/";

class LcdProbe {
public:
    LcdProbe()
    {
        padsim::reset();
        REQUIRE_EQ(load_module("panel_lcd_probe.ko"), 0);
    }
    ~LcdProbe() { unload_module("panel_lcd_probe"); }

    void command(const std::string &line)
    {
        FILE *f = std::fopen((kProbeDir + "command").c_str(), "w");
        REQUIRE(f != nullptr);
        const bool written = std::fputs(line.c_str(), f) >= 0;
        const bool closed = std::fclose(f) == 0;
        CHECK(written && closed);
    }

    // "image 0x%016llx\n"
    std::uint64_t image()
    {
        FILE *f = std::fopen((kProbeDir + "state").c_str(), "r");
        REQUIRE(f != nullptr);
        unsigned long long image = 0;
        const int got = std::fscanf(f, "image %llx", &image);
        std::fclose(f);
        CHECK_EQ(got, 1);
        return image;
    }
};

std::string hex(std::uint64_t v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

std::vector<std::string> enable_lines(Kmsg &kmsg)
{
    kmsg_mark("shift595 test: command done");
    std::vector<std::string> lines;
    for (const auto &r : kernel_records(kmsg.collect()))
        if (r.text.rfind(">>>74hc595d set data=", 0) == 0)
            lines.push_back(r.text);
    return lines;
}

// Keeps this process, and so the probe's frames, on one CPU.
void pin_to_cpu0()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    REQUIRE_EQ(sched_setaffinity(0, sizeof(set), &set), 0);
}

} // namespace

PANEL_TEST(shift595_lcd, power_up_sequence)
{
    LcdProbe probe;
    const std::uint64_t images[] = {0x100, 0x1ff, 0xff, 0x1ff, 0};
    const std::uint64_t hold_ms[] = {150, 100, 50, 100};
    // Three runs: each hold is judged on the median of its three (see median()).
    constexpr int kRuns = 3;
    std::vector<std::uint64_t> held[std::size(hold_ms)];
    for (int run = 0; run < kRuns; ++run) {
        note("run " + std::to_string(run + 1) + " of " + std::to_string(kRuns));
        clear_pad_trace();
        Kmsg kmsg;
        probe.command("reset");
        // A frame right after the sequence shows its last 100 ms hold.
        probe.command("send 0");
        CHECK_EQ(enable_lines(kmsg), (std::vector<std::string>{">>>74hc595d set data=0x000000ff",
                                                               ">>>74hc595d set data=0x000001ff"}));
        CHECK_EQ(probe.image(), 0x1ffu);

        const auto calls = pad_trace();
        REQUIRE_GE(calls.size(), 4u);
        CHECK(calls[0].op == PadOp::init);
        const int outputs[] = {130, 144, 143};
        for (int i = 0; i < 3; ++i) {
            CHECK(calls[1 + i].op == PadOp::oen);
            CHECK_EQ(calls[1 + i].pad, outputs[i]);
        }
        const auto sent = frames(calls);
        REQUIRE_EQ(sent.size(), 5u);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            check_frame(calls, sent[i]);
            CHECK_EQ(sent[i].value, images[i]);
            if (i > 0)
                held[i - 1].push_back(sent[i].start_ns - sent[i - 1].end_ns);
        }
    }
    for (std::size_t i = 0; i < std::size(hold_ms); ++i) {
        note("hold " + std::to_string(hold_ms[i]) + " ms");
        CHECK_GE(median(held[i]), msleep_floor_ns(hold_ms[i]));
    }
}

PANEL_TEST(shift595_lcd, enable_sets_bit_8_disable_clears_8_and_32_to_63)
{
    LcdProbe probe;
    struct Case {
        std::uint64_t before;
        int flag;
        std::uint64_t after;
        const char *logged;
    };
    const Case cases[] = {
        {~std::uint64_t{0}, 0, 0xfffffeff, ">>>74hc595d set data=0xfffffeff"},
        {0x0000ffff00000000, 1, 0xffff00000100, ">>>74hc595d set data=0xffff00000100"},
        {0xffff00000100, 0, 0, ">>>74hc595d set data=0x00000000"},
        {0x20, 1, 0x120, ">>>74hc595d set data=0x00000120"},
    };
    for (const auto &c : cases) {
        note("image " + hex(c.before) + ", enable " + std::to_string(c.flag));
        probe.command("image " + hex(c.before));
        clear_pad_trace();
        Kmsg kmsg;
        probe.command("enable " + std::to_string(c.flag));
        CHECK_EQ(probe.image(), c.after);
        CHECK_EQ(enable_lines(kmsg), std::vector<std::string>{c.logged});
        const auto calls = pad_trace();
        const auto sent = frames(calls);
        REQUIRE_EQ(sent.size(), 1u);
        check_frame(calls, sent[0]);
        CHECK_EQ(sent[0].value, hc595_wire_value(c.after));
    }

    note("enabling twice logs and sends the same value twice");
    clear_pad_trace();
    Kmsg kmsg;
    probe.command("enable 1");
    probe.command("enable 1");
    CHECK_EQ(enable_lines(kmsg), (std::vector<std::string>{">>>74hc595d set data=0x00000120",
                                                           ">>>74hc595d set data=0x00000120"}));
    const auto sent = frames(pad_trace());
    REQUIRE_EQ(sent.size(), 2u);
    CHECK_EQ(sent[0].value, 0x120u);
    CHECK_EQ(sent[1].value, 0x120u);
}

PANEL_TEST(shift595_lcd, frames_back_to_back_keep_the_gap_after_the_latch)
{
    pin_to_cpu0();
    LcdProbe probe;
    // Frames back to back from one CPU: each latch falls no sooner than the
    // 1000 us wait after the previous latch rose.
    probe.command("send 0x123456789abc");
    probe.command("send 0xaaaaaaaaaaaa");
    probe.command("send 0x555555555555");
    const auto calls = pad_trace();
    const auto sent = frames(calls);
    REQUIRE_EQ(sent.size(), 3u);
    const std::uint64_t values[] = {0x123456789abc, 0xaaaaaaaaaaaa, 0x555555555555};
    for (std::size_t i = 0; i < 3; ++i) {
        check_frame(calls, sent[i]);
        CHECK_EQ(sent[i].value, values[i]);
        CHECK_EQ(sent[i].cpu, 0);
    }
    REQUIRE(next_call_on_cpu(calls, sent[1].end_index, 0).has_value());
}

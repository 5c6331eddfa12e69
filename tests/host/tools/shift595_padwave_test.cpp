// padwave, run as a user runs it: a trace file in, a VCD or WaveJSON out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "hc595_frame.hpp"
#include "pad_call.hpp"

namespace {

using panel::PadCall;
using panel::PadOp;

struct Run {
    int status = -1;
    std::string out;
};

// The program under test, as the build names it in the environment.
std::string padwave_program()
{
    const char *path = std::getenv("PADWAVE");
    return path ? path : "padwave";
}

// Runs padwave with @args; its stderr is kept in out too when @with_errors.
Run padwave(const std::string &args, bool with_errors = false)
{
    Run run;
    const std::string errors = with_errors ? " 2>&1" : " 2>/dev/null";
    FILE *p = popen((padwave_program() + " " + args + errors + " </dev/null").c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        run.out.append(buf, n);
    int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Frames of @values (by default two, 0x800000000001 then 0), after an idle
// latch high; 1 ns per call, 100 us per clock phase.
std::string trace_file(const std::vector<std::uint64_t> &values = {0x800000000001, 0})
{
    std::vector<PadCall> calls;
    std::uint64_t t = 5'000'000;
    auto call = [&](PadOp op, int pad) {
        calls.push_back({calls.size(), t++, 2, true, op, pad, 0});
    };
    call(PadOp::high, panel::hc595_latch_pad);
    for (std::uint64_t value : values) {
        call(PadOp::low, panel::hc595_latch_pad);
        for (int bit = 47; bit >= 0; --bit) {
            call(value >> bit & 1 ? PadOp::high : PadOp::low, panel::hc595_data_pad);
            call(PadOp::high, panel::hc595_clock_pad);
            t += 100'000;
            call(PadOp::low, panel::hc595_clock_pad);
            t += 100'000;
        }
        call(PadOp::high, panel::hc595_latch_pad);
        t += 1'000'000;
        call(PadOp::read, 70); // not on the wire
    }
    // One file per test: ctest runs the tests of this file side by side.
    std::string path = testing::TempDir() + "padwave_trace_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                       std::to_string(values.size()) + ".txt";
    std::ofstream out(path);
    for (const auto &c : calls)
        out << panel::format_pad_call(c) << '\n';
    return path;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

TEST(Padwave, VcdOfOneFrameStartsFromTheLevelsBeforeItAndEndsOnePhaseLate)
{
    const auto run = padwave("--frame 1 " + trace_file());
    ASSERT_EQ(run.status, 0);
    const auto l = lines(run.out);
    const std::vector<std::string> head = {
        "$version padwave $end", "$timescale 1ns $end", "$scope module hc595 $end",
        "$var wire 1 ! latch $end", "$var wire 1 \" clock $end", "$var wire 1 # data $end",
        "$upscope $end", "$enddefinitions $end", "#0", "$dumpvars",
        // After frame 0: latch high, clock low, data at its bit 0 (1).
        "1!", "0\"", "1#", "$end",
        // Latch low one phase after time 0, then data 0 for bit 47 1 ns later.
        "#100000", "0!", "#100001", "0#"};
    ASSERT_GE(l.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + head.size()), head);
    std::size_t changes = 0;
    for (const auto &line : l)
        changes += line.size() == 2 && (line[0] == '0' || line[0] == '1');
    EXPECT_EQ(changes, 3u + 146u);
    // The latch rises last; one trailing timestamp a phase after it.
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[l.size() - 2], "1!");
    const auto last = std::stoull(l[l.size() - 3].substr(1));
    EXPECT_EQ(l.back(), "#" + std::to_string(last + 100'000));
}

TEST(Padwave, WaveJsonNamesEveryBitAndThePhaseTimes)
{
    const auto run = padwave("--frame 0 --wavejson " + trace_file());
    ASSERT_EQ(run.status, 0);
    std::string names;
    for (int bit = 47; bit >= 0; --bit)
        names += (bit == 47 ? "\"" : ",\"") + std::to_string(bit) + "\"";
    EXPECT_NE(run.out.find("\"data\": [" + names + "]"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("value 0x800000000001"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("clock high 100.0-100.0 us"), std::string::npos) << run.out;
    std::string bit_lane = "x=";
    for (int bit = 46; bit >= 0; --bit)
        bit_lane += ".=";
    EXPECT_NE(run.out.find("\"wave\": \"" + bit_lane + ".x.\""), std::string::npos) << run.out;
    // One slot per clock phase: idle high, low for the 96 phases, high again.
    EXPECT_NE(
        run.out.find("{\"name\": \"latch 143\", \"wave\": \"10" + std::string(95, '.') + "1.\"}"),
        std::string::npos)
        << run.out;
}

TEST(Padwave, ZoomDrawsTheFirstAndLastBitsWithAGapBetween)
{
    const auto run = padwave("--frame 0 --wavejson --zoom 2 " + trace_file());
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(R"("data": ["47","46","1","0"])"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the first and last 2 bits of one frame, value 0x800000000001"),
              std::string::npos)
        << run.out;
    // Idle, bits 47 (1) and 46 (0), the gap, bits 1 (0) and 0 (1), the
    // latch rising, idle; bits 45-2 (all 0) are left out.
    const std::string want[] = {
        R"({"name": "latch 143", "wave": "10...|....1."})",
        R"({"name": "clock 144", "wave": "x1010|1010.."})",
        R"({"name": "data 130", "wave": "x1.0.|..1..."})",
        R"({"name": "bit", "wave": "x=.=.|=.=.x.", "data")",
    };
    for (const auto &lane : want)
        EXPECT_NE(run.out.find(lane), std::string::npos) << lane << "\n" << run.out;
}

// Each refusal exits 1 and says why; a bad command line is refused before
// any input is read.
TEST(Padwave, RefusesWhatItCannotDrawAndSaysWhy)
{
    const auto two = trace_file();
    const auto one = trace_file({0x1});
    const struct {
        std::string args;
        std::string reason;
    } cases[] = {
        {"--frame 2 " + two, "padwave: the trace holds 2 complete frames; --frame takes 0 to 1\n"},
        {"--frame 9 " + one, "padwave: the trace holds 1 complete frame; --frame takes 0\n"},
        {"--frame x " + two, "padwave: --frame wants a frame number (0 is the first), not 'x'\n"},
        {"--frame", "padwave: --frame needs a value\n"},
        // A zoom needs one frame's diagram and leaves at least one bit out.
        {"--wavejson --zoom 2", "padwave: --zoom picks bits of one frame's diagram: it needs "
                                "--frame N and --wavejson\n"},
        {"--frame 0 --zoom 2", "padwave: --zoom picks bits of one frame's diagram: it needs "
                               "--frame N and --wavejson\n"},
        {"--frame 0 --wavejson --zoom 0", "padwave: --zoom wants 1 to 23 bits, not '0'\n"},
        {"--frame 0 --wavejson --zoom 30", "padwave: --zoom wants 1 to 23 bits, not '30'\n"},
        {"--frame 0 --wavejson --zoom -1", "padwave: --zoom wants 1 to 23 bits, not '-1'\n"},
        {"--bogus " + two, "padwave: unknown argument '--bogus'\n"},
        {testing::TempDir() + "no_such_trace",
         "padwave: cannot read " + testing::TempDir() + "no_such_trace\n"},
    };
    const std::string usage = "usage: padwave [--frame N [--zoom BITS]] [--wavejson] [FILE]\n";
    for (const auto &c : cases) {
        const auto run = padwave(c.args, true);
        EXPECT_EQ(run.status, 1) << c.args;
        const bool command_line = c.reason.find("cannot read") == std::string::npos &&
                                  c.reason.find("trace holds") == std::string::npos;
        EXPECT_EQ(run.out, c.reason + (command_line ? usage : "")) << c.args;
    }
}

} // namespace

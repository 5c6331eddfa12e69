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

Run padwave(const std::string &args)
{
    Run run;
    FILE *p = popen((padwave_program() + " " + args + " 2>/dev/null").c_str(), "r");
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

// Two frames, 0x800000000001 then 0, after an idle latch high; 1 ns per
// call, 100 us per clock phase.
std::string trace_file()
{
    std::vector<PadCall> calls;
    std::uint64_t t = 5'000'000;
    auto call = [&](PadOp op, int pad) {
        calls.push_back({calls.size(), t++, 2, true, op, pad, 0});
    };
    call(PadOp::high, panel::hc595_latch_pad);
    for (std::uint64_t value : {std::uint64_t{0x800000000001}, std::uint64_t{0}}) {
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
                       testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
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

TEST(Padwave, RefusesWhatItCannotDraw)
{
    const auto path = trace_file();
    EXPECT_EQ(padwave("--frame 2 " + path).status, 1);
    // A zoom needs one frame's diagram and leaves at least one bit out.
    EXPECT_EQ(padwave("--wavejson --zoom 2 " + path).status, 1);
    EXPECT_EQ(padwave("--frame 0 --zoom 2 " + path).status, 1);
    EXPECT_EQ(padwave("--frame 0 --wavejson --zoom 0 " + path).status, 1);
    EXPECT_EQ(padwave("--frame 0 --wavejson --zoom 24 " + path).status, 1);
    EXPECT_EQ(padwave("--bogus " + path).status, 1);
    EXPECT_EQ(padwave(testing::TempDir() + "no_such_trace").status, 1);
}

} // namespace

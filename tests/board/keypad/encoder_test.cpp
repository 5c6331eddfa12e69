// Encoder edges on real threaded interrupts: records, trigger following,
// glitches, odd levels, the full queue and two encoders at once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "sysinfo.hpp"

using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::keypad;

namespace {

constexpr int kRising = 1;
constexpr int kFalling = 2;

int trigger_of(int pad)
{
    auto line = padsim::irq_line(pad);
    return line ? line->trigger : -1;
}

using Record = std::pair<std::uint8_t, std::uint8_t>;

constexpr std::uint64_t kSettleNs = 260'000;

// The test probe that drives pads through the pad operations, so that an
// edge it makes is a call in the stand-in's record.
class PadDrive {
public:
    PadDrive() { REQUIRE_EQ(load_module("panel_pad_drive_probe.ko"), 0); }
    ~PadDrive() { unload_module("panel_pad_drive_probe"); }
    PadDrive(const PadDrive &) = delete;
    PadDrive &operator=(const PadDrive &) = delete;

    // Drives every pad of @pads to @level at the same instant; returns once
    // the calls are made, while the handlers they wake run on.
    void drive(int level, const std::vector<int> &pads)
    {
        std::string line = level ? "high" : "low";
        for (int pad : pads)
            line += " " + std::to_string(pad);
        FILE *f = std::fopen("/sys/kernel/debug/panel_pad_drive/command", "w");
        REQUIRE(f != nullptr);
        const bool written = std::fputs(line.c_str(), f) >= 0;
        const bool closed = std::fclose(f) == 0;
        REQUIRE(written && closed);
    }
};

// One handler run as the record shows it: the call that made its edge, then
// its reads of phase A and phase B.
struct RecordedRun {
    int encoder = 0;
    PadCall edge, read_a, read_b;
};

std::optional<RecordedRun> run_in(const std::vector<PadCall> &calls, int encoder)
{
    const int a = phase_a_pad(encoder), b = phase_b_pad(encoder);
    auto edge = std::find_if(calls.begin(), calls.end(), [&](const PadCall &c) {
        return (c.op == PadOp::low || c.op == PadOp::high) && c.pad == a;
    });
    auto read_a = std::find_if(edge, calls.end(),
                               [&](const PadCall &c) { return c.op == PadOp::read && c.pad == a; });
    auto read_b = std::find_if(read_a, calls.end(),
                               [&](const PadCall &c) { return c.op == PadOp::read && c.pad == b; });
    if (read_b == calls.end())
        return std::nullopt;
    return RecordedRun{encoder, *edge, *read_a, *read_b};
}

// Waits (a bound for a host too busy to run the board, not a timing check)
// until the record holds a run of every encoder, and returns them in the
// order they read their pads.
std::vector<RecordedRun> wait_for_runs(int encoders)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<RecordedRun> runs;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto calls = padsim::trace();
        runs.clear();
        for (int e = 0; e < encoders; ++e)
            if (auto run = run_in(calls, e))
                runs.push_back(*run);
        if (static_cast<int>(runs.size()) == encoders)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::sort(runs.begin(), runs.end(), [](const RecordedRun &x, const RecordedRun &y) {
        return x.read_a.seq < y.read_a.seq;
    });
    return runs;
}

} // namespace

PANEL_TEST(encoder, eight_falling_edge_interrupts_on_the_phase_a_pads)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    int rows = 0;
    for (const auto &row : read_interrupts())
        rows += row.name == kIrqName;
    CHECK_EQ(rows, kEncoders);
    for (int e = 0; e < kEncoders; ++e) {
        auto line = padsim::irq_line(phase_a_pad(e));
        REQUIRE(line.has_value());
        CHECK(line->requested);
        CHECK_EQ(line->trigger, kFalling);
        CHECK(!padsim::irq_line(phase_b_pad(e)).has_value());
    }
}

PANEL_TEST(encoder, steps_of_every_encoder_become_records_in_order)
{
    // Phase A rests high at load, so its first fall is decoded already.
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    REQUIRE_EQ(node.open_error(), 0);
    // Per encoder: fall with B low, rise with B low, fall with B high, rise with B high.
    const int steps[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<Record> expected;
    for (int e = 0; e < kEncoders; ++e)
        for (const auto &step : steps) {
            turn(e, step[0], step[1]);
            expected.emplace_back(encoder_code(e), step_value(step[0], step[1]));
        }
    CHECK_EQ(node.drain(), expected);
}

PANEL_TEST(encoder, trigger_follows_phase_a)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    const int pad = phase_a_pad(5);
    turn(5, 0, 1);
    CHECK_EQ(trigger_of(pad), kRising);
    turn(5, 1, 1);
    CHECK_EQ(trigger_of(pad), kFalling);
    turn(5, 0, 0);
    CHECK_EQ(trigger_of(pad), kRising);
    CHECK_EQ(node.drain(), (std::vector<Record>{{'H', 3}, {'H', 4}, {'H', 4}}));
}

PANEL_TEST(encoder, a_glitch_inside_the_settle_time_makes_no_record)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    // Falls and comes back within 260 us: the run reads 1, equal to what it stored.
    padsim::glitch(phase_a_pad(0), 0, 40);
    CHECK_EQ(trigger_of(phase_a_pad(0)), kFalling);
    CHECK(node.drain().empty());
    // The encoder still decodes the next real step.
    turn(0, 0, 0);
    CHECK_EQ(node.drain(), (std::vector<Record>{{'C', 4}}));
}

PANEL_TEST(encoder, eight_edges_at_once_are_read_260_us_apart)
{
    // Each run reads its pads 260 us after it took the encoder mutex: the
    // first one after its edge, each later one after the run before it
    // released the mutex, so after that run's reads.
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    PadDrive pads;
    std::vector<int> phase_a;
    for (int e = 0; e < kEncoders; ++e) {
        phase_a.push_back(phase_a_pad(e));
        padsim::set_level(phase_b_pad(e), e % 2); // odd encoders: phase B high
    }
    for (int a : {0, 1}) {
        note("every phase A to " + std::to_string(a) + " at once");
        padsim::clear_trace();
        pads.drive(a, phase_a);
        const auto runs = wait_for_runs(kEncoders);
        REQUIRE_EQ(runs.size(), static_cast<std::size_t>(kEncoders));
        std::vector<Record> expected;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const RecordedRun &run = runs[k];
            note("run " + std::to_string(k + 1) + ": encoder " + std::to_string(run.encoder));
            CHECK_EQ(run.read_a.value, a);
            CHECK_EQ(run.read_b.value, run.encoder % 2);
            if (k == 0) {
                CHECK_GE(run.read_a.t_ns - run.edge.t_ns, kSettleNs);
            } else {
                CHECK_GT(run.read_a.seq, runs[k - 1].read_b.seq);
                CHECK_GE(run.read_a.t_ns - runs[k - 1].read_b.t_ns, kSettleNs);
            }
            expected.emplace_back(encoder_code(run.encoder), step_value(a, run.encoder % 2));
        }
        CHECK_EQ(node.drain(), expected);
    }
}

PANEL_TEST(encoder, phase_a_resting_low_at_load_is_decoded_from_its_second_edge)
{
    Load load({{phase_a_pad(2), 0}});
    REQUIRE_EQ(load.result(), 0);
    Node node;
    const int pad = phase_a_pad(2);
    turn(2, 1, 1); // the line waits for a fall: no interrupt
    CHECK_EQ(trigger_of(pad), kFalling);
    turn(2, 0, 1); // equal to the level stored at load: no record
    CHECK_EQ(trigger_of(pad), kRising);
    CHECK(node.drain().empty());
    turn(2, 1, 0);
    CHECK_EQ(node.drain(), (std::vector<Record>{{'E', 3}}));
}

PANEL_TEST(encoder, levels_other_than_0_and_1_decode_no_step)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    const int pad = phase_a_pad(1);
    // Phase B at 2 while phase A falls: the new level is stored, no record.
    turn(1, 0, 2);
    CHECK(node.drain().empty());
    CHECK_EQ(trigger_of(pad), kRising);
    turn(1, 1, 1); // 1 differs from the stored 0: a step
    CHECK_EQ(node.drain(), (std::vector<Record>{{'D', 4}}));
    // Phase A at 2: no record, falling edge selected, 2 stored...
    padsim::set_level(phase_b_pad(1), 0);
    padsim::set_level(pad, 2);
    padsim::fire(pad);
    CHECK(node.drain().empty());
    CHECK_EQ(trigger_of(pad), kFalling);
    // ...so the fall to 0 is a change again.
    turn(1, 0, 0);
    CHECK_EQ(node.drain(), (std::vector<Record>{{'D', 4}}));
}

PANEL_TEST(encoder, a_full_queue_drops_new_steps_and_keeps_the_oldest)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    Kmsg kmsg;
    // Phase B stays low: falls report 4, rises 3; step k (from 1) is a fall
    // when k is odd.
    auto value_of_step = [](int k) -> std::uint8_t { return k % 2 ? 4 : 3; };
    padsim::set_level(phase_b_pad(0), 0);
    auto step = [](int k) { padsim::set_level(phase_a_pad(0), k % 2 ? 0 : 1); };
    for (int k = 1; k <= 1025; ++k)
        step(k);
    auto full_lines = [&] {
        int n = 0;
        for (const auto &r : kmsg.collect())
            if (r.text == "kfifo_avail fail, fifo No memory space") {
                n++;
                CHECK_EQ(r.level, 3);
            }
        return n;
    };
    CHECK_EQ(full_lines(), 1);
    // One read makes room for exactly one more record.
    CHECK_EQ(node.read_record(), (std::optional<Record>{{'C', value_of_step(1)}}));
    step(1026);
    step(1027);
    CHECK_EQ(full_lines(), 2);
    std::vector<Record> expected;
    for (int k = 2; k <= 1024; ++k)
        expected.emplace_back('C', value_of_step(k));
    expected.emplace_back('C', value_of_step(1026));
    auto got = node.drain();
    CHECK_EQ(got.size(), expected.size());
    CHECK(got == expected);
}

PANEL_TEST(encoder, two_encoders_at_once_never_mix_letter_and_value)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    // Encoder 0 turns with phase B low (4, 3, 4, ...), encoder 7 with phase B
    // high (3, 4, 3, ...): a record with one's letter and the other's value
    // breaks its sequence.
    constexpr int kSteps = 150;
    padsim::set_level(phase_b_pad(0), 0);
    padsim::set_level(phase_b_pad(7), 1);
    auto turner = [](int encoder) {
        for (int k = 1; k <= kSteps; ++k)
            padsim::set_level(phase_a_pad(encoder), k % 2 ? 0 : 1);
    };
    std::thread first(turner, 0), second(turner, 7);
    first.join();
    second.join();
    std::map<std::uint8_t, std::vector<std::uint8_t>> values;
    for (const auto &[code, value] : node.drain())
        values[code].push_back(value);
    std::vector<std::uint8_t> c, j;
    for (int k = 1; k <= kSteps; ++k) {
        c.push_back(k % 2 ? 4 : 3);
        j.push_back(k % 2 ? 3 : 4);
    }
    CHECK_EQ(values.size(), 2u);
    CHECK(values['C'] == c);
    CHECK(values['J'] == j);
}

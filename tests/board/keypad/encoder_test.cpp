// Encoder edges on real threaded interrupts: records, trigger following,
// glitches, odd levels, the full queue and two encoders at once.
#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include "keypad_board.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "sysinfo.hpp"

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

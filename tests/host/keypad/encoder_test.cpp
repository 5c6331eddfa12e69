// The encoder interrupt handler after a load, for what only the bench can
// do: ThreadSanitizer on two encoders' runs at once (they share the record
// under construction and the trigger changes), and an interrupt whose data
// the kernel cannot find, a lookup the board cannot make fail.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

extern "C" {
#include "keypad/encoder.h"
#include "keypad/key_event_queue.h"
}

#include <linux/irq.h>

namespace {

using namespace panel::sim;
using Record = std::pair<char, int>;
using Records = std::vector<Record>;

constexpr u8 a_pad(int encoder) { return static_cast<u8>(ENCODER_FIRST_PAD + 2 * encoder); }
constexpr u8 b_pad(int encoder) { return static_cast<u8>(a_pad(encoder) + 1); }
constexpr unsigned int line(int encoder) { return pad_irq(a_pad(encoder)); }
constexpr std::uint64_t settle_ns = 260'000;

Records queued()
{
    Records out;
    KeyEvent e{};
    while (key_event_dequeue(&e))
        out.emplace_back(static_cast<char>(e.code), e.value);
    return out;
}

class Encoder : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load_module(), 0); }
    void TearDown() override { EXPECT_EQ(unload_module(), 0); }
};

// Both encoders fire at the same instant, 100 times, one always turning
// one way and the other the other way. The runs take turns: the second one
// waits its own settle time after the first one's last read, and no record
// ever carries one encoder's letter with the other's value.
TEST_F(Encoder, TwoEncodersAtOnceNeverMixTheirRecords)
{
    constexpr int turns = 100;
    for (int i = 0; i < turns; ++i) {
        const u8 a = i % 2 == 0 ? 0 : 1;
        set_levels({{b_pad(0), static_cast<u8>(1 - a)}, {b_pad(1), a}});
        clear_pad_calls();
        ASSERT_EQ(set_levels({{a_pad(0), a}, {a_pad(1), a}}), 2) << "turn " << i;

        const auto calls = pad_calls();
        ASSERT_EQ(calls.size(), 4u) << "turn " << i;
        for (std::size_t run = 0; run < 2; ++run) {
            EXPECT_EQ(calls[2 * run + 1].pad, calls[2 * run].pad + 1)
                << "turn " << i << ": another run read between phase A and phase B";
            EXPECT_EQ(calls[2 * run].cpu, calls[2 * run + 1].cpu);
        }
        EXPECT_GE(calls[2].t_ns - calls[1].t_ns, settle_ns)
            << "turn " << i << ": the second run did not wait for the first";
    }
    int c = 0, d = 0;
    for (const auto &[code, value] : queued()) {
        ASSERT_TRUE((code == 'C' && value == 3) || (code == 'D' && value == 4))
            << code << " with " << value;
        (code == 'C' ? c : d)++;
    }
    EXPECT_EQ(c, turns);
    EXPECT_EQ(d, turns);
}

TEST_F(Encoder, WithoutInterruptDataTheStepIsQueuedAndTheTriggerStays)
{
    faults::drop_irq_data(line(0));
    ASSERT_TRUE(set_level(a_pad(0), 0));
    EXPECT_EQ(queued(), (Records{{'C', 3}}));
    EXPECT_EQ(irq_line(line(0))->trigger, static_cast<unsigned int>(IRQ_TYPE_EDGE_FALLING));
}

} // namespace

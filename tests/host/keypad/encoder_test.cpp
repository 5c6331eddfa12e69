// The encoder interrupt handler, with the lines requested as load requests
// them (one-shot, falling edges first, the encoder's pad table entry as
// cookie) and pads driven as the encoders would drive them.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sim/bench.hpp>

extern "C" {
#include "keypad/encoder.h"
#include "keypad/key_event_queue.h"
}

#include <linux/irq.h>

namespace {

using namespace panel::sim;
using panel::PadCall;
using panel::PadOp;
using Record = std::pair<char, int>;
using Records = std::vector<Record>;

constexpr u8 a_pad(int encoder) { return static_cast<u8>(54 + 2 * encoder); }
constexpr u8 b_pad(int encoder) { return static_cast<u8>(55 + 2 * encoder); }
constexpr unsigned int line(int encoder) { return pad_irq(a_pad(encoder)); }
constexpr std::uint64_t settle_ns = 260'000;
const LogRecord queue_full{3, "kfifo_avail fail, fifo No memory space\n"};

Records queued()
{
    Records out;
    KeyEvent e{};
    while (key_event_dequeue(&e))
        out.emplace_back(static_cast<char>(e.code), e.value);
    return out;
}

std::vector<std::pair<int, int>> pad_reads()
{
    std::vector<std::pair<int, int>> reads;
    for (const PadCall &call : pad_calls())
        if (call.op == PadOp::read)
            reads.emplace_back(call.pad, call.value);
    return reads;
}

unsigned int trigger(int encoder) { return irq_line(line(encoder))->trigger; }

class Encoder : public testing::Test {
protected:
    // As load does: the stored level from the pad, then the request.
    void attach(int encoder)
    {
        encoder_last_a[encoder] = pad_state(a_pad(encoder)).level;
        ASSERT_EQ(request_threaded_irq(line(encoder), nullptr, gpio_keys_isr,
                                       IRQF_ONESHOT | IRQF_TRIGGER_FALLING, "mdrv1_gpioirq",
                                       encoder_cookie(encoder)),
                  0);
        attached_.push_back(encoder);
    }

    void TearDown() override
    {
        for (int encoder : attached_)
            free_irq(line(encoder), encoder_cookie(encoder));
    }

private:
    std::vector<int> attached_;
};

struct Decode {
    u8 stored; // encoder_last_a before the run
    u8 a;
    u8 b;
    int value; // 0: no record
};

void PrintTo(const Decode &d, std::ostream *out)
{
    *out << "stored " << int(d.stored) << ", a " << int(d.a) << ", b " << int(d.b);
}

class EncoderDecode : public Encoder, public testing::WithParamInterface<Decode> {};

// One run on encoder 0 with the levels given. Before it, the trigger points
// the wrong way, so the test sees the run choose it.
TEST_P(EncoderDecode, DecodesFromTheTwoLevelsAndStoresPhaseA)
{
    const Decode d = GetParam();
    set_level(b_pad(0), d.b);
    set_level(a_pad(0), d.a);
    attach(0);
    encoder_last_a[0] = d.stored;
    const unsigned int wanted = d.a == 0 ? IRQ_TYPE_EDGE_RISING : IRQ_TYPE_EDGE_FALLING;
    irq_set_irq_type(line(0),
                     wanted == IRQ_TYPE_EDGE_RISING ? IRQ_TYPE_EDGE_FALLING : IRQ_TYPE_EDGE_RISING);
    clear_pad_calls();

    ASSERT_TRUE(fire(line(0)));

    EXPECT_EQ(queued(), (d.value ? Records{{'C', d.value}} : Records{}));
    EXPECT_EQ(encoder_last_a[0], d.a);
    EXPECT_EQ(trigger(0), wanted);
    EXPECT_EQ(pad_reads(), (std::vector<std::pair<int, int>>{{54, d.a}, {55, d.b}}));
    EXPECT_EQ(irq_line(line(0))->last_result, IRQ_HANDLED);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, EncoderDecode,
    testing::Values(Decode{1, 0, 0, 4}, Decode{1, 0, 1, 3}, Decode{0, 1, 1, 4}, Decode{0, 1, 0, 3},
                    Decode{1, 1, 0, 0},   // phase A unchanged
                    Decode{0, 0, 1, 0},   // phase A unchanged
                    Decode{1, 0, 2, 0},   // phase B neither 0 nor 1: stored, no step
                    Decode{0, 1, 255, 0}, //
                    Decode{1, 2, 0, 0},   // phase A neither 0 nor 1: stored, falling edge next
                    Decode{2, 2, 1, 0},   // ... and unchanged
                    Decode{0, 7, 7, 0}),
    [](const auto &info) {
        const Decode &d = info.param;
        return "stored" + std::to_string(d.stored) + "_a" + std::to_string(d.a) + "_b" +
               std::to_string(d.b);
    });

TEST_F(Encoder, EachEncoderWaitsThenReadsItsOwnPadsAndReportsItsLetter)
{
    for (int e = 0; e < 8; ++e)
        attach(e);
    for (int e = 0; e < 8; ++e) {
        clear_pad_calls();
        const std::uint64_t before = board_ns();
        ASSERT_TRUE(set_level(a_pad(e), 0)) << "encoder " << e;

        EXPECT_EQ(queued(), (Records{{static_cast<char>('C' + e), 3}})) << "encoder " << e;
        const auto calls = pad_calls();
        ASSERT_EQ(calls.size(), 2u) << "encoder " << e;
        EXPECT_EQ(calls[0].pad, a_pad(e));
        EXPECT_EQ(calls[1].pad, b_pad(e));
        EXPECT_GE(calls[0].t_ns - before, settle_ns) << "phase A read before the contacts settled";
        EXPECT_FALSE(calls[0].irqs_off);
        EXPECT_NE(calls[0].cpu, current_cpu()) << "read outside the interrupt's thread";
    }
}

// Phase A resting high at load; a detent turn each way, edge by edge.
TEST_F(Encoder, TheTriggerFollowsPhaseAThroughTurnsBothWays)
{
    attach(0);
    struct Edge {
        u8 pad, level;
        bool fires;
        unsigned int trigger_after;
    };
    const Edge turn[] = {
        // A leads B
        {54, 0, true, IRQ_TYPE_EDGE_RISING},
        {55, 0, false, IRQ_TYPE_EDGE_RISING},
        {54, 1, true, IRQ_TYPE_EDGE_FALLING},
        {55, 1, false, IRQ_TYPE_EDGE_FALLING},
        // B leads A
        {55, 0, false, IRQ_TYPE_EDGE_FALLING},
        {54, 0, true, IRQ_TYPE_EDGE_RISING},
        {55, 1, false, IRQ_TYPE_EDGE_RISING},
        {54, 1, true, IRQ_TYPE_EDGE_FALLING},
    };
    for (const Edge &edge : turn) {
        SCOPED_TRACE("pad " + std::to_string(edge.pad) + " to " + std::to_string(edge.level));
        EXPECT_EQ(set_level(edge.pad, edge.level), edge.fires);
        EXPECT_EQ(trigger(0), edge.trigger_after);
    }
    EXPECT_EQ(queued(), (Records{{'C', 3}, {'C', 3}, {'C', 4}, {'C', 4}}));
}

TEST_F(Encoder, PhaseARestingLowMissesItsFirstRiseThenDecodesEveryEdge)
{
    set_level(a_pad(0), 0);
    attach(0);
    EXPECT_FALSE(set_level(a_pad(0), 1)) << "the line starts on falling edges";
    EXPECT_TRUE(set_level(a_pad(0), 0));
    EXPECT_EQ(queued(), Records{}) << "0 equals the level stored at load";
    EXPECT_EQ(trigger(0), static_cast<unsigned int>(IRQ_TYPE_EDGE_RISING));
    EXPECT_TRUE(set_level(a_pad(0), 1));
    EXPECT_EQ(queued(), (Records{{'C', 4}}));
}

// An edge that comes and goes within the settle time: the run finds phase A
// where it was, queues nothing and keeps the trigger.
TEST_F(Encoder, AGlitchShorterThanTheSettleTimeIsNoStep)
{
    attach(0);
    EXPECT_EQ(glitch(a_pad(0), 0, 50), 1);
    EXPECT_EQ(queued(), Records{});
    EXPECT_EQ(encoder_last_a[0], 1);
    EXPECT_EQ(trigger(0), static_cast<unsigned int>(IRQ_TYPE_EDGE_FALLING));

    ASSERT_TRUE(set_level(a_pad(0), 0));
    EXPECT_EQ(glitch(a_pad(0), 1, 50), 1);
    EXPECT_EQ(trigger(0), static_cast<unsigned int>(IRQ_TYPE_EDGE_RISING));
    EXPECT_EQ(queued(), (Records{{'C', 3}})) << "only the real step is a record";
}

class EncoderCookie : public testing::TestWithParam<u32> {};

TEST_P(EncoderCookie, ANonPhaseAPadOnlyTakesTheMutex)
{
    encoder_event = KeyEvent{'Z', 4};
    const auto last_a = std::vector<u8>(encoder_last_a, encoder_last_a + 8);
    u32 cookie = GetParam();

    EXPECT_EQ(gpio_keys_isr(static_cast<int>(line(0)), &cookie), IRQ_HANDLED);

    EXPECT_TRUE(pad_calls().empty()) << "a pad was read";
    EXPECT_EQ(queued(), Records{});
    EXPECT_EQ(encoder_event.value, 2) << "every run starts from no step";
    EXPECT_EQ(std::vector<u8>(encoder_last_a, encoder_last_a + 8), last_a);
    EXPECT_EQ(trigger(0), 0u) << "a trigger was set";
    EXPECT_FALSE(mutex_is_locked(&encoder_mutex));
}

INSTANTIATE_TEST_SUITE_P(Pads, EncoderCookie, testing::Values(55u, 69u, 70u, 53u, 0u, 310u),
                         [](const auto &info) { return "pad" + std::to_string(info.param); });

// Both encoders fire at the same instant, 100 times, one always turning
// one way and the other the other way. The runs take turns: the second one
// waits its own settle time after the first one's last read, and no record
// ever carries one encoder's letter with the other's value.
TEST_F(Encoder, TwoEncodersAtOnceNeverMixTheirRecords)
{
    attach(0);
    attach(1);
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

TEST_F(Encoder, AFullQueueDropsTheStepButTheLevelMovesOn)
{
    attach(0);
    const KeyEvent other{'D', 4};
    for (int i = 0; i < 1024; ++i)
        key_event_enqueue(&other);

    ASSERT_TRUE(set_level(a_pad(0), 0));
    EXPECT_EQ(kernel_log(), std::vector<LogRecord>{queue_full});
    EXPECT_EQ(encoder_last_a[0], 0);
    EXPECT_EQ(trigger(0), static_cast<unsigned int>(IRQ_TYPE_EDGE_RISING));
    EXPECT_EQ(queued(), (Records(1024, {'D', 4}))) << "the step was queued after all";
}

TEST_F(Encoder, WithoutInterruptDataTheStepIsQueuedAndTheTriggerStays)
{
    attach(0);
    faults::drop_irq_data(line(0));
    ASSERT_TRUE(set_level(a_pad(0), 0));
    EXPECT_EQ(queued(), (Records{{'C', 3}}));
    EXPECT_EQ(trigger(0), static_cast<unsigned int>(IRQ_TYPE_EDGE_FALLING));
}

} // namespace

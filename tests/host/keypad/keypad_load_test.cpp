// The keypad module's load and unload as one sequence of kernel calls and
// log lines: what unload releases and in which order, each registration
// step failing with its undoing before its message, load without a command
// buffer, and an encoder whose interrupt cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

#include "kernel_call_trace.hpp"

extern "C" {
#include "keypad/encoder.h"
#include "keypad/key_color.h"
#include "keypad/keypad_node.h"
}

#include <linux/errno.h>

namespace {

namespace sim = panel::sim;
using panel::bench::clear_timeline;
using panel::bench::registered_major;
using panel::bench::timeline;
using Lines = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

constexpr int encoders = 8;
constexpr u8 a_pad(int e) { return static_cast<u8>(54 + 2 * e); }
constexpr unsigned int line(int e) { return sim::pad_irq(a_pad(e)); }

std::string free_irq_call(int e)
{
    return "free_irq(" + std::to_string(line(e)) + ", encoder " + std::to_string(e) + ")";
}

Lines registration_log(int major)
{
    return {"<6>Registered correctly with major number " + std::to_string(major),
            "<6>Class created successfully 1"};
}

// What unload does when load held the interrupts of `held` encoders.
Lines unload_sequence(int major, const std::vector<int> &held)
{
    Lines out;
    for (int e : held)
        out.push_back(free_irq_call(e));
    const std::string m = std::to_string(major);
    out.insert(out.end(), {"device_destroy(tormel_char_class, " + m + ":0)",
                           "class_destroy(tormel_char_class)",
                           "__unregister_chrdev(" + m + ", 0, 256, tormel_keypad)",
                           "kfree(command_buffer)", "<6>keypad_driver_exit!"});
    return out;
}

std::vector<int> all_encoders_but(int missing)
{
    std::vector<int> out;
    for (int e = 0; e < encoders; ++e)
        if (e != missing)
            out.push_back(e);
    return out;
}

TEST(KeypadLoad, UnloadReleasesTheInterruptsThenTheNodeThenTheBufferAndLogsLast)
{
    ASSERT_EQ(sim::load_module(), 0);
    const int major = registered_major();
    EXPECT_EQ(timeline(), registration_log(major)) << "load released something or logged more";

    clear_timeline();
    sim::clear_pad_calls();
    ASSERT_EQ(sim::unload_module(), 0);
    EXPECT_EQ(timeline(), unload_sequence(major, all_encoders_but(-1)));
    EXPECT_TRUE(sim::pad_calls().empty()) << "unload touched a pad";
    EXPECT_EQ(sim::leftovers(), Lines{});
}

struct RegistrationFailure {
    const char *step;
    std::function<void(int)> arm;
    int err;
    // The log and the undoing calls, "{major}" standing for the assigned major.
    Lines sequence;
};

void PrintTo(const RegistrationFailure &f, std::ostream *out) { *out << f.step; }

std::string with_major(std::string text, int major)
{
    const std::string token = "{major}";
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at))
        text.replace(at, token.size(), std::to_string(major));
    return text;
}

class KeypadLoadRegistration : public testing::TestWithParam<RegistrationFailure> {};

// The module is not loaded afterwards: nothing of it is left, and load ran
// nothing past the registration (no allocation, no pad, no interrupt).
TEST_P(KeypadLoadRegistration, UndoesTheEarlierStepsThenLogsAndFailsTheLoad)
{
    const RegistrationFailure &f = GetParam();
    f.arm(f.err);

    EXPECT_EQ(sim::load_module(), f.err);

    const int major = registered_major();
    Lines expected;
    for (const std::string &entry : f.sequence)
        expected.push_back(with_major(entry, major));
    EXPECT_EQ(timeline(), expected);
    EXPECT_FALSE(sim::module_loaded());
    EXPECT_EQ(sim::allocation_count(), 0u);
    EXPECT_TRUE(sim::pad_calls().empty());
    EXPECT_EQ(sim::leftovers(), Lines{});
    EXPECT_EQ(sim::UserFile("tormel_keypad").open_result(), -ENOENT);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KeypadLoadRegistration,
    testing::Values(RegistrationFailure{"chrdev",
                                        sim::faults::fail_chrdev_registration,
                                        -EBUSY,
                                        {"<1>Failed to register device, error code: -16"}},
                    RegistrationFailure{"class",
                                        sim::faults::fail_class_creation,
                                        -EEXIST,
                                        {"<6>Registered correctly with major number {major}",
                                         "__unregister_chrdev({major}, 0, 256, tormel_keypad)",
                                         "<1>Failed to create class"}},
                    RegistrationFailure{"device",
                                        sim::faults::fail_device_creation,
                                        -ENOMEM,
                                        {"<6>Registered correctly with major number {major}",
                                         "<6>Class created successfully 1",
                                         "class_destroy(tormel_char_class)",
                                         "__unregister_chrdev({major}, 0, 256, tormel_keypad)",
                                         "<1>Failed to create device"}}),
    [](const auto &info) { return std::string(info.param.step); });

// The allocation is not tested: load carries on and every write is a no-op
// that returns its count, whatever command it holds.
TEST(KeypadLoad, WithoutTheCommandBufferLoadSucceedsAndWritesReturnTheirCount)
{
    sim::faults::fail_nth_allocation(1);
    ASSERT_EQ(sim::load_module(), 0);
    const int major = registered_major();
    EXPECT_EQ(sim::allocation_count(), 1u);
    EXPECT_EQ(command_buffer, nullptr);
    EXPECT_EQ(timeline(), registration_log(major)) << "the failed allocation was logged";
    EXPECT_EQ(sim::requested_irqs().size(), 8u);

    clear_timeline();
    {
        sim::UserFile node("tormel_keypad");
        ASSERT_EQ(node.open_result(), 0);
        for (const Bytes &command :
             {Bytes{0x01, 0x32}, Bytes{0x00, 0x05, 0x0d}, Bytes{}, Bytes(100, 0x01)})
            EXPECT_EQ(node.write(command), static_cast<ssize_t>(command.size()));
        EXPECT_EQ(key_pwm, 100);
        EXPECT_EQ(timeline(), Lines{}) << "a command ran";
        sim::set_level(70, 0);
        EXPECT_EQ(node.read(2).bytes, (Bytes{'A', 1})) << "reads need no buffer";
    }

    ASSERT_EQ(sim::unload_module(), 0);
    Lines expected = unload_sequence(major, all_encoders_but(-1));
    std::erase(expected, "kfree(command_buffer)");
    Lines got = timeline();
    std::erase(got, "kfree(NULL)"); // freeing nothing is allowed, not required
    EXPECT_EQ(got, expected);
    EXPECT_EQ(sim::leftovers(), Lines{});
}

struct MissingInterrupt {
    const char *name;
    std::function<void()> arm;
    int encoder;  // the one without an interrupt
    Lines errors; // logged after the registration's two lines
};

void PrintTo(const MissingInterrupt &m, std::ostream *out) { *out << m.name; }

class KeypadLoadInterrupt : public testing::TestWithParam<MissingInterrupt> {};

// The other seven are requested (also those after the failing one), deliver
// their steps, and are the only ones unload releases.
TEST_P(KeypadLoadInterrupt, TheOtherSevenWorkAndUnloadFreesOnlyThose)
{
    const MissingInterrupt &m = GetParam();
    m.arm();
    ASSERT_EQ(sim::load_module(), 0);
    const int major = registered_major();
    Lines expected = registration_log(major);
    expected.insert(expected.end(), m.errors.begin(), m.errors.end());
    EXPECT_EQ(timeline(), expected);

    const std::vector<int> held = all_encoders_but(m.encoder);
    std::vector<unsigned int> requested;
    for (const auto &l : sim::requested_irqs())
        requested.push_back(l.irq);
    std::vector<unsigned int> wanted;
    wanted.reserve(held.size());
    for (int e : held)
        wanted.push_back(line(e));
    EXPECT_EQ(requested, wanted);

    {
        sim::UserFile node("tormel_keypad");
        ASSERT_EQ(node.open_result(), 0);
        for (int e = 0; e < encoders; ++e) {
            // Phase A falls while phase B stays high: the phases differ.
            const bool fired = sim::set_level(a_pad(e), 0);
            const auto got = node.read(2);
            if (e == m.encoder) {
                EXPECT_FALSE(fired);
                EXPECT_EQ(got.result, 0) << "encoder " << e << " reported without an interrupt";
            } else {
                EXPECT_EQ(got.bytes, (Bytes{static_cast<unsigned char>('C' + e), 3}))
                    << "encoder " << e;
            }
        }
    }

    clear_timeline();
    ASSERT_EQ(sim::unload_module(), 0);
    EXPECT_EQ(timeline(), unload_sequence(major, held));
    EXPECT_EQ(sim::leftovers(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, KeypadLoadInterrupt,
    testing::Values(MissingInterrupt{"NoIrqNumberForPad58",
                                     [] { sim::faults::fail_irq_lookup(58, -ENXIO); },
                                     2,
                                     {"<3>Unable to get irq number for GPIO 58, error -6\\n",
                                      "<3>Unable to claim irq -6; error -22\\n"}},
                    MissingInterrupt{
                        "RequestRefusedForPad60",
                        [] { sim::faults::fail_irq_request(line(3), -EBUSY); },
                        3,
                        {"<3>Unable to claim irq " + std::to_string(line(3)) + "; error -16\\n"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Load reads no button pad and leaves what a read compares with at
// "released": buttons held through load are the first reads, K first. It
// does store each phase A level as it found it.
TEST(KeypadLoad, ButtonsHeldDuringLoadAreTheFirstReadsAndPhaseALevelsAreStored)
{
    sim::set_level(147, 0);
    sim::set_level(70, 0);
    const std::vector<u8> phase_a{1, 0, 1, 1, 0, 1, 0, 0};
    for (int e = 0; e < encoders; ++e)
        sim::set_level(a_pad(e), phase_a[e]);

    ASSERT_EQ(sim::load_module(), 0);
    for (const auto &call : sim::pad_calls()) // pads above 69 are the buttons
        EXPECT_FALSE(call.op == panel::PadOp::read && call.pad >= 70)
            << "load read button pad " << call.pad;
    EXPECT_EQ(std::vector<u8>(encoder_last_a, encoder_last_a + encoders), phase_a);

    {
        sim::UserFile node("tormel_keypad");
        ASSERT_EQ(node.open_result(), 0);
        EXPECT_EQ(node.read(2).bytes, (Bytes{'K', 1}));
        EXPECT_EQ(node.read(2).bytes, (Bytes{'A', 1}));
        EXPECT_EQ(node.read(2).result, 0);
    }
    ASSERT_EQ(sim::unload_module(), 0);
}

} // namespace

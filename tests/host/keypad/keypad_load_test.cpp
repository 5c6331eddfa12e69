// The keypad module's load and unload as one sequence of kernel calls and
// log lines, where the board cannot show the order or flip the fault: what
// unload releases and in which order, each registration step failing with
// its undoing before its message. (A load without the command buffer, and
// the writes after it, are proven on the board: keypad_alloc_fault.)
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

#include "kernel_call_trace.hpp"

extern "C" {
#include "keypad/encoder.h"
}

#include <linux/errno.h>

namespace {

namespace sim = panel::sim;
using panel::bench::clear_timeline;
using panel::bench::registered_major;
using panel::bench::timeline;
using Lines = std::vector<std::string>;

constexpr int encoders = ENCODER_COUNT;
constexpr unsigned int line(int e)
{
    return sim::pad_irq(static_cast<u8>(ENCODER_FIRST_PAD + 2 * e));
}

Lines registration_log(int major)
{
    return {"<6>Registered correctly with major number " + std::to_string(major),
            "<6>Class created successfully 1"};
}

// What unload does after a load that held all eight interrupts.
Lines unload_sequence(int major)
{
    Lines out;
    for (int e = 0; e < encoders; ++e)
        out.push_back("free_irq(" + std::to_string(line(e)) + ", encoder " + std::to_string(e) +
                      ")");
    const std::string m = std::to_string(major);
    out.insert(out.end(), {"device_destroy(tormel_char_class, " + m + ":0)",
                           "class_destroy(tormel_char_class)",
                           "__unregister_chrdev(" + m + ", 0, 256, tormel_keypad)"});
    out.emplace_back("kfree(command_buffer)");
    out.emplace_back("<6>keypad_driver_exit!");
    return out;
}

// The timeline once the last message, which ends in no newline, is shown.
Lines timeline_after_mark()
{
    sim::kmsg_mark();
    return timeline();
}

TEST(KeypadLoad, UnloadReleasesTheInterruptsThenTheNodeThenTheBufferAndLogsLast)
{
    ASSERT_EQ(sim::load_module(), 0);
    const int major = registered_major();
    EXPECT_EQ(timeline_after_mark(), registration_log(major))
        << "load released something or logged more";

    clear_timeline();
    sim::clear_pad_calls();
    ASSERT_EQ(sim::unload_module(), 0);
    Lines expected = unload_sequence(major);
    const std::string last = expected.back();
    expected.pop_back();
    EXPECT_EQ(timeline(), expected)
        << "the unload message, which ends in no newline, showed before the next record";
    expected.push_back(last);
    EXPECT_EQ(timeline_after_mark(), expected);
    EXPECT_TRUE(sim::pad_calls().empty()) << "unload touched a pad";
    EXPECT_EQ(sim::leftovers(), Lines{});
}

struct RegistrationFailure {
    const char *step;
    void (*arm)(int err);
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

// The registration both modules share, each step failing in turn (the
// board can make only the first two fail). The module is not loaded
// afterwards: nothing of it is left, and load ran nothing past the
// registration (no allocation, no pad, no interrupt).
TEST_P(KeypadLoadRegistration, UndoesTheEarlierStepsThenLogsAndFailsTheLoad)
{
    const RegistrationFailure &f = GetParam();
    f.arm(f.err);

    EXPECT_EQ(sim::load_module(), f.err);

    const int major = registered_major();
    Lines expected;
    for (const std::string &entry : f.sequence)
        expected.push_back(with_major(entry, major));
    EXPECT_EQ(timeline_after_mark(), expected);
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

} // namespace

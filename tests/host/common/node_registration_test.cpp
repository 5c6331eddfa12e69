// The node registration both modules share: a dynamic major with 256
// minors, a class, one device at minor 0; each failure undone completely,
// with its message at the alert level.
#include <gtest/gtest.h>

#include <string>

#include <sim/bench.hpp>

#include <linux/device.h>

extern "C" {
// The header names the C struct class, a keyword here; the bench calls it sim_class.
#define class sim_class
#include "common/node_registration.h"
#undef class
}

#include <linux/errno.h>

namespace {

using namespace panel::sim;
using Log = std::vector<LogRecord>;

// No test calls through this table; its address is compared to show that the registration passes
// it on to the character device.
const file_operations test_fops = {.owner = THIS_MODULE};

// Level 6 is the kernel's info level and 1 its alert level, so comparing whole records checks the
// level along with the text.
LogRecord info(std::string text) { return {6, std::move(text)}; }
LogRecord alert(std::string text) { return {1, std::move(text)}; }

TEST(NodeRegistration, RegistersTheDeviceClassAndNodeAndRemovesThem)
{
    NodeRegistration registration{};
    ASSERT_EQ(register_device_node(&registration, "tormel_keypad", "tormel_char_class", &test_fops),
              0);
    // The major is picked during registration, so the expected log line and device number are
    // built from the value stored in the structure.
    const int major = registration.major;
    EXPECT_GT(major, 0);
    EXPECT_EQ(kernel_log(),
              (Log{info("Registered correctly with major number " + std::to_string(major)),
                   info("Class created successfully 1")}));

    // An assertion, not an expectation: the element read next exists only if the size is right.
    ASSERT_EQ(char_devices().size(), 1u);
    const CharDevice region = char_devices()[0];
    EXPECT_EQ(region.major, static_cast<unsigned int>(major));
    EXPECT_EQ(region.baseminor, 0u);
    EXPECT_EQ(region.count, 256u);
    EXPECT_EQ(region.name, "tormel_keypad");
    EXPECT_EQ(region.fops, &test_fops);
    ASSERT_EQ(device_classes().size(), 1u);
    EXPECT_EQ(device_classes()[0].name, "tormel_char_class");
    EXPECT_EQ(device_classes()[0].owner, THIS_MODULE);
    ASSERT_EQ(devices().size(), 1u);
    EXPECT_EQ(devices()[0].name, "tormel_keypad");
    EXPECT_EQ(devices()[0].class_name, "tormel_char_class");
    // A device number holds the minor in its low 20 bits, so minor 0 leaves just the shifted
    // major: major 240 gives 0xf000000.
    EXPECT_EQ(devices()[0].devt, static_cast<std::uint32_t>(major) << 20);

    // Drops the two registration lines, so that the empty log below shows that the removal itself
    // prints nothing.
    clear_kernel_log();
    unregister_device_node(&registration, "tormel_keypad");
    EXPECT_TRUE(kernel_log().empty());
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST(NodeRegistration, EachModuleGetsItsOwnMajorAtMinorZero)
{
    // Both registrations are held at once, since a major released by the first could otherwise be
    // handed to the second.
    NodeRegistration keypad{}, shift{};
    ASSERT_EQ(register_device_node(&keypad, "tormel_keypad", "tormel_char_class", &test_fops), 0);
    ASSERT_EQ(register_device_node(&shift, "tch74hc595", "t74hc595_char_class", &test_fops), 0);
    EXPECT_NE(keypad.major, shift.major);
    EXPECT_EQ(devices().at(1).devt, static_cast<std::uint32_t>(shift.major) << 20);
    unregister_device_node(&shift, "tch74hc595");
    unregister_device_node(&keypad, "tormel_keypad");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// One row of the failure table: arm makes a single step fail with err, a negative errno that the
// registration must return unchanged, and message is the alert it must log.
struct Failure {
    const char *step;
    void (*arm)(int err);
    int err;
    int messages_before; // info lines logged before the failure
    const char *message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Failure; without it a failing row would be printed as raw bytes.
void PrintTo(const Failure &f, std::ostream *out) { *out << f.step << " fails"; }

class NodeRegistrationFailure : public testing::TestWithParam<Failure> {};

TEST_P(NodeRegistrationFailure, UndoesEverythingAndLogsTheFailure)
{
    const Failure f = GetParam();
    f.arm(f.err);
    NodeRegistration registration{};
    EXPECT_EQ(register_device_node(&registration, "tormel_keypad", "tormel_char_class", &test_fops),
              f.err);

    // The log must hold the info lines of the steps that succeeded, then exactly one alert. The
    // class row has messages_before 1, so two records are expected: the major's line at index 0
    // and the alert last.
    const Log log = kernel_log();
    ASSERT_EQ(log.size(), static_cast<std::size_t>(f.messages_before + 1));
    // Reads the major after the failed call, so undoing the registration must leave that field in
    // place.
    if (f.messages_before > 0)
        EXPECT_EQ(log[0].text,
                  "Registered correctly with major number " + std::to_string(registration.major));
    if (f.messages_before > 1)
        EXPECT_EQ(log[1], info("Class created successfully 1"));
    EXPECT_EQ(log.back(), alert(f.message));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The rows follow the order of the steps, so each one has one more info line before its alert: 0,
// 1, 2. The step also becomes the test's name suffix, which GoogleTest limits to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Steps, NodeRegistrationFailure,
                         testing::Values(Failure{"chrdev", faults::fail_chrdev_registration, -EBUSY,
                                                 0, "Failed to register device, error code: -16"},
                                         Failure{"class", faults::fail_class_creation, -ENOMEM, 1,
                                                 "Failed to create class"},
                                         Failure{"device", faults::fail_device_creation, -ENOMEM, 2,
                                                 "Failed to create device"}),
                         [](const auto &info) { return std::string(info.param.step); });

// A class of that name already exists: the kernel refuses the second one.
TEST(NodeRegistration, AnExistingClassNameFailsTheRegistration)
{
    sim_class *other = class_create(nullptr, "tormel_char_class");
    ASSERT_FALSE(IS_ERR(other));
    NodeRegistration registration{};
    EXPECT_EQ(register_device_node(&registration, "tormel_keypad", "tormel_char_class", &test_fops),
              -EEXIST);
    EXPECT_EQ(kernel_log().back(), alert("Failed to create class"));
    // The class made above still exists here, so this looks only at the character devices, which
    // shows that the region registered before the class was given back.
    EXPECT_TRUE(char_devices().empty());
    class_destroy(other);
}

} // namespace

// The keypad module loaded and unloaded as a whole: node, command buffer,
// pad set-up, stored phase A levels, the eight interrupts, and the release
// of exactly what load holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

extern "C" {
#include "keypad/encoder.h"
#include "keypad/key_color.h"
}

#include <linux/errno.h>

namespace {

using namespace panel::sim;
using panel::PadOp;
using Log = std::vector<LogRecord>;
using Nothing = std::vector<std::string>;

// Keeps the operation and pad of each recorded call, in call order, so that one comparison checks
// both which calls were made and their sequence.
std::vector<std::pair<PadOp, int>> pad_ops()
{
    std::vector<std::pair<PadOp, int>> ops;
    for (const auto &call : pad_calls())
        ops.emplace_back(call.op, call.pad);
    return ops;
}

// Error records (level 3) in log order; the registration lines, level 6, drop out, so the fault
// tests need not spell them out.
Log errors()
{
    Log out;
    for (const auto &record : kernel_log())
        if (record.level == 3)
            out.push_back(record);
    return out;
}

TEST(KeypadModule, LoadsSetsUpPadsAndEightInterruptsAndUnloadsClean)
{
    ASSERT_EQ(load_module(), 0);
    const int major = static_cast<int>(char_devices().at(0).major);
    EXPECT_EQ(kernel_log(),
              (Log{{6, "Registered correctly with major number " + std::to_string(major)},
                   {6, "Class created successfully 1"}}));

    // Encoder e has phase A on pad 54 + 2e and phase B on the next one, so the eight encoders fill
    // 54 to 69.
    std::vector<std::pair<PadOp, int>> expected{{PadOp::init, 0}};
    for (int pad = 54; pad <= 69; ++pad)
        expected.emplace_back(PadOp::set, pad);
    for (int pad = 54; pad <= 69; ++pad)
        expected.emplace_back(PadOp::odn, pad);
    // Reads cover the even pads, which are the phase A ones. All eight levels are stored before
    // the first interrupt is looked up, so no handler can compare against an unset level.
    for (int pad = 54; pad <= 68; pad += 2)
        expected.emplace_back(PadOp::read, pad);
    for (int pad = 54; pad <= 68; pad += 2)
        expected.emplace_back(PadOp::to_irq, pad);
    // Pads 70 and 71 are buttons A and B, set up after the encoder interrupts.
    expected.insert(expected.end(),
                    {{PadOp::set, 70}, {PadOp::set, 71}, {PadOp::odn, 70}, {PadOp::odn, 71}});
    EXPECT_EQ(pad_ops(), expected);

    const auto irqs = requested_irqs();
    ASSERT_EQ(irqs.size(), 8u);
    for (int e = 0; e < 8; ++e) {
        EXPECT_EQ(irqs[e].pad, 54 + 2 * e);
        EXPECT_EQ(irqs[e].name, "mdrv1_gpioirq");
        EXPECT_EQ(irqs[e].flags, 0x2002u);
        EXPECT_EQ(irqs[e].trigger, 2u) << "first trigger: falling edge";
        // The dev_id must be the encoder's own table entry: free_irq finds the handler to remove
        // by this same pointer.
        EXPECT_EQ(irqs[e].dev_id, &encoder_pad_table[e]);
    }
    auto info = module_info();
    std::sort(info.begin(), info.end());
    EXPECT_EQ(
        info,
        (std::vector<std::pair<std::string, std::string>>{
            {"author", "Tormel"}, {"description", "Tormel device driver"}, {"license", "GPL"}}));

    // Drops what load left behind, so the checks below see unload's own records and pad calls.
    clear_kernel_log();
    clear_pad_calls();
    ASSERT_EQ(unload_module(), 0);
    EXPECT_EQ(kernel_log(), (Log{{6, "keypad_driver_exit!"}}));
    EXPECT_TRUE(pad_calls().empty()) << "unload touched a pad";
    EXPECT_EQ(leftovers(), Nothing{});
}

TEST(KeypadModule, AStepAfterLoadReachesTheReader)
{
    // Set before load, because load takes the current level as the encoder's last one. The step on
    // pad 54 then belongs to encoder 0, code 'C', and must leave encoder 1's stored level at 0.
    set_level(56, 0); // encoder 1's phase A rests low
    ASSERT_EQ(load_module(), 0);
    UserFile node("tormel_keypad");
    ASSERT_EQ(node.open_result(), 0);
    ASSERT_TRUE(set_level(54, 0));
    EXPECT_EQ(node.read(2).bytes, (std::vector<unsigned char>{'C', 3}));
    EXPECT_EQ(encoder_last_a[1], 0);
    EXPECT_EQ(unload_module(), -EWOULDBLOCK) << "unloaded while a file was open";
    node.close();
    EXPECT_EQ(unload_module(), 0);
    EXPECT_EQ(leftovers(), Nothing{});
}

TEST(KeypadModule, WithoutAnIrqNumberForPad58TheOtherSevenWork)
{
    // Pad 58 is encoder 2. The lookup's -ENXIO (-6) is still handed to the interrupt request,
    // which refuses it with -EINVAL (-22), hence two messages for one fault.
    faults::fail_irq_lookup(58, -ENXIO);
    ASSERT_EQ(load_module(), 0);
    EXPECT_EQ(errors(), (Log{{3, "Unable to get irq number for GPIO 58, error -6\n"},
                             {3, "Unable to claim irq -6; error -22\n"}}));
    EXPECT_EQ(requested_irqs().size(), 7u);
    EXPECT_FALSE(irq_line(pad_irq(58))->requested);
    ASSERT_EQ(unload_module(), 0);
    EXPECT_EQ(leftovers(), Nothing{});
}

TEST(KeypadModule, AFailedRequestIsLoggedAndTheLaterEncodersAreStillRequested)
{
    // Pad 60 is encoder 3. Pad 68, checked below, is the last encoder, so its held line shows that
    // the loop went on past the failure.
    faults::fail_irq_request(pad_irq(60), -EBUSY);
    ASSERT_EQ(load_module(), 0);
    EXPECT_EQ(errors(),
              (Log{{3, "Unable to claim irq " + std::to_string(pad_irq(60)) + "; error -16\n"}}));
    EXPECT_EQ(requested_irqs().size(), 7u);
    EXPECT_TRUE(irq_line(pad_irq(68))->requested);
    ASSERT_EQ(unload_module(), 0); // a free of the unheld line would be reported
    EXPECT_EQ(kernel_log().back(), (LogRecord{6, "keypad_driver_exit!"}));
    EXPECT_EQ(leftovers(), Nothing{});
}

TEST(KeypadModule, AFailedRegistrationTouchesNothingElse)
{
    // Device creation is the last registration step, so the class and the major number already
    // exist and must be undone; leftovers() would list them.
    faults::fail_device_creation(-ENOMEM);
    EXPECT_EQ(load_module(), -ENOMEM);
    EXPECT_TRUE(pad_calls().empty());
    EXPECT_EQ(allocation_count(), 0u);
    EXPECT_EQ(leftovers(), Nothing{});
}

TEST(KeypadModule, WithoutItsBufferTheModuleLoadsAndWritesDoNothing)
{
    // Load's first allocation is the command buffer. The two log records expected below are the
    // registration lines.
    faults::fail_nth_allocation(1);
    ASSERT_EQ(load_module(), 0);
    EXPECT_EQ(kernel_log().size(), 2u) << "the failed allocation was logged";
    {
        // The inner scope closes the file before unload, which is refused while one is open.
        UserFile node("tormel_keypad");
        // With a buffer this would set the brightness to 0x32, that is 50; key_pwm staying at 100
        // shows that the command did not run.
        const std::vector<unsigned char> brightness{0x01, 0x32};
        EXPECT_EQ(node.write(brightness), 2);
        EXPECT_EQ(key_pwm, 100);
    }
    ASSERT_EQ(unload_module(), 0);
    EXPECT_EQ(leftovers(), Nothing{});
}

TEST(KeypadModule, ButtonAHeldDuringLoadIsTheFirstRead)
{
    // Load sets up pad 70 without reading it, so a button already down still counts as a change at
    // the first read.
    set_level(70, 0);
    ASSERT_EQ(load_module(), 0);
    UserFile node("tormel_keypad");
    EXPECT_EQ(node.read(2).bytes, (std::vector<unsigned char>{'A', 1}));
    node.close();
    ASSERT_EQ(unload_module(), 0);
}

} // namespace

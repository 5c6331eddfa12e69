// The keypad node's open, read and write as user space calls them: one open
// per load, a changed button before any queued encoder record, one record
// per read whatever the count, short commands in the first three bytes of
// the command buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sim/bench.hpp>

#include <linux/device.h>

extern "C" {
// The header names the C struct class, a keyword here; the bench calls it sim_class.
#define class sim_class
#include "common/node_registration.h"
#undef class
#include "keypad/key_color.h"
#include "keypad/key_event_queue.h"
#include "keypad/keypad_node.h"
}

#include <linux/errno.h>

namespace {

using namespace panel::sim;
using Bytes = std::vector<unsigned char>;

// The pads of buttons K, A and B. Level 0 means pressed, which a record reports as value 1.
constexpr u8 pad_k = 147, pad_a = 70, pad_b = 71;

// Registers the node's file operations directly instead of loading the module, so no encoder
// interrupt is requested and the tests queue encoder records by hand.
class KeypadNode : public testing::Test {
protected:
    // The log is cleared after registration, which writes lines of its own. The open comes last
    // and uses up the one open the node grants.
    void SetUp() override
    {
        ASSERT_EQ(register_device_node(&registration_, "tormel_keypad", "tormel_char_class",
                                       &keypad_fops),
                  0);
        command_buffer = static_cast<u8 *>(kzalloc(64, GFP_KERNEL));
        clear_kernel_log();
        file_ = std::make_unique<UserFile>("tormel_keypad");
        ASSERT_EQ(file_->open_result(), 0);
    }

    void TearDown() override
    {
        // The file goes first, while the node and its buffer still exist.
        file_.reset();
        kfree(command_buffer);
        unregister_device_node(&registration_, "tormel_keypad");
    }

    // One read of count bytes: its result and the first `shown` bytes.
    std::pair<ssize_t, Bytes> read(std::size_t count = 2)
    {
        auto r = file_->read(count);
        return {r.result, r.bytes};
    }

    // Stands in for an encoder step: the record enters through the same queue call, with no pad
    // involved.
    static void queue(char code, int value)
    {
        KeyEvent e{static_cast<u8>(code), static_cast<u8>(value)};
        key_event_enqueue(&e);
    }

    std::unique_ptr<UserFile> file_;

private:
    NodeRegistration registration_{};
};

using Read = std::pair<ssize_t, Bytes>;

// Closing does not give the claim back: the third open fails although no file is open any more.
TEST_F(KeypadNode, OpensOncePerLoadEvenAfterTheFirstFileIsClosed)
{
    UserFile second("tormel_keypad");
    EXPECT_EQ(second.open_result(), -EBUSY);
    file_->close();
    UserFile third("tormel_keypad");
    EXPECT_EQ(third.open_result(), -EBUSY);
    EXPECT_TRUE(kernel_log().empty());
}

TEST_F(KeypadNode, NothingToReportReadsZeroAtOnce)
{
    // The bench fills the read buffer with 0xee, so these two bytes show that the read wrote
    // nothing.
    EXPECT_EQ(read(), (Read{0, {0xee, 0xee}}));
    EXPECT_EQ(file_->position(), 0);
}

TEST_F(KeypadNode, AButtonHeldBeforeTheFirstReadIsReportedOnce)
{
    // The button state starts as released, so a level of 0 is a change at the first read. K is
    // checked first and a change ends the read, hence a single pad call.
    set_level(pad_k, 0);
    clear_pad_calls();
    EXPECT_EQ(read(), (Read{2, {'K', 1}}));
    ASSERT_EQ(pad_calls().size(), 1u) << "buttons after the changed one were read";
    EXPECT_EQ(pad_calls()[0].pad, pad_k);
    EXPECT_EQ(read(), (Read{0, {0xee, 0xee}}));
}

TEST_F(KeypadNode, PressAndReleaseAreTwoRecordsAndKGoesBeforeB)
{
    set_level(pad_a, 0);
    EXPECT_EQ(read(), (Read{2, {'A', 1}}));
    set_level(pad_a, 1);
    EXPECT_EQ(read(), (Read{2, {'A', 0}}));

    // B goes down first, yet K is reported first: the order is that of checking, not of pressing.
    // B's change is not lost, as its state is updated when it is reported itself.
    set_level(pad_b, 0);
    set_level(pad_k, 0);
    EXPECT_EQ(read(), (Read{2, {'K', 1}}));
    EXPECT_EQ(read(), (Read{2, {'B', 1}}));

    set_level(pad_b, 2); // any level but 0 is released
    EXPECT_EQ(read(), (Read{2, {'B', 0}}));
}

TEST_F(KeypadNode, ButtonChangesGoBeforeQueuedRecordsWhichComeOldestFirst)
{
    // Both records wait from the start; each change of A overtakes what is still queued, giving A
    // 1, C 3, A 0, D 4 and then nothing.
    queue('C', 3);
    queue('D', 4);
    set_level(pad_a, 0);
    EXPECT_EQ(read(), (Read{2, {'A', 1}}));
    EXPECT_EQ(read(), (Read{2, {'C', 3}}));
    set_level(pad_a, 1);
    EXPECT_EQ(read(), (Read{2, {'A', 0}}));
    EXPECT_EQ(read(), (Read{2, {'D', 4}}));
    EXPECT_EQ(read().first, 0);
}

// One read size and what it must leave in the buffer; bytes past the two-byte record keep the 0xee
// fill.
struct CountCase {
    std::size_t count;
    Bytes delivered; // the whole count-sized buffer after the read
};

void PrintTo(const CountCase &c, std::ostream *out) { *out << "count " << c.count; }

class KeypadNodeCount : public KeypadNode, public testing::WithParamInterface<CountCase> {};

// With count 1 the caller gets 'E' but the result is still 2, and the value byte is not kept for
// the next read.
TEST_P(KeypadNodeCount, AReadReturnsTwoAndUsesTheRecordUpWhateverTheCount)
{
    queue('E', 3);
    const auto [count, delivered] = GetParam();
    EXPECT_EQ(read(count), (Read{2, delivered}));
    EXPECT_EQ(read().first, 0) << "the record was delivered again";
}

INSTANTIATE_TEST_SUITE_P(Counts, KeypadNodeCount,
                         testing::Values(CountCase{0, {}}, CountCase{1, {'E'}},
                                         CountCase{2, {'E', 3}},
                                         CountCase{5, {'E', 3, 0xee, 0xee, 0xee}}),
                         [](const auto &info) {
                             return "count" + std::to_string(info.param.count);
                         });

TEST_F(KeypadNode, AFaultingReadReturnsEfaultAndTheChangeIsGone)
{
    set_level(pad_k, 0);
    // One accessible byte for a two-byte record: 'K' arrives, then the copy faults. The new button
    // state is stored before the copy, so the change is used up all the same.
    UserBuffer one_byte(1);
    EXPECT_EQ(file_->read(one_byte.data(), 2), -EFAULT);
    EXPECT_EQ(one_byte.data()[0], 'K') << "the byte before the fault";
    EXPECT_EQ(read().first, 0) << "the change was reported again";

    // The same holds for the queue: the record is taken out before the copy and is not put back.
    queue('F', 4);
    UserBuffer none(0);
    EXPECT_EQ(file_->read(none.data(), 2), -EFAULT);
    EXPECT_EQ(read().first, 0) << "the queued record was delivered again";
    EXPECT_TRUE(kernel_log().empty());
}

TEST_F(KeypadNode, TheColourCommandLogsTheKeyIndex)
{
    // Byte 0 selects the colour command and byte 1 is the key index, logged as 5. The third byte,
    // 0x0d, does not show in the message, whose second value is 0.
    EXPECT_EQ(file_->write(Bytes{0x00, 0x05, 0x0d}), 3);
    EXPECT_EQ(kernel_log(),
              (std::vector<LogRecord>{{std::nullopt, "key val=[5] > KEY_NULL2 val=[0]\r\n"}}));
}

TEST_F(KeypadNode, OtherCommandsDoNothingAndLongWritesStore64Bytes)
{
    // 77 is a marker that neither command here sends, so a changed key_pwm means that a command
    // ran.
    key_pwm = 77;
    EXPECT_EQ(file_->write(Bytes{0x02, 0x01, 0x00, 0x09}), 4);
    Bytes long_write(100);
    // Byte 0 selects brightness and byte i holds 0x80 + i, up to 0xe3 at i = 99, so every byte
    // differs and a shifted copy would show. Byte 1 gives the level 0x81.
    for (std::size_t i = 0; i < long_write.size(); ++i)
        long_write[i] = static_cast<unsigned char>(i == 0 ? 0x01 : 0x80 + i);
    EXPECT_EQ(file_->write(long_write), 100);
    EXPECT_EQ(Bytes(command_buffer, command_buffer + 64),
              Bytes(long_write.begin(), long_write.begin() + 64));
    EXPECT_EQ(key_pwm, 0x81) << "the brightness command in the long write did not run";
    EXPECT_TRUE(kernel_log().empty());
    EXPECT_EQ(file_->position(), 0);
}

// The bytes before the fault stay, the rest of the copied span is zero, and
// no command runs.
TEST_F(KeypadNode, AFaultingWriteKeepsWhatArrivedAndRunsNothing)
{
    key_pwm = 77;
    // The two readable bytes form a complete brightness command for 0x33 (51), so key_pwm staying
    // at 77 proves that a partly copied write is not run.
    UserBuffer two_bytes(2);
    two_bytes.data()[0] = 0x01;
    two_bytes.data()[1] = 0x33;
    // A marker beyond the ten bytes requested: zeroing after the fault must stop at the end of
    // that span.
    command_buffer[20] = 0x55;
    EXPECT_EQ(file_->write(two_bytes.data(), 10), -EFAULT);
    EXPECT_EQ(Bytes(command_buffer, command_buffer + 10),
              (Bytes{0x01, 0x33, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(command_buffer[20], 0x55) << "bytes past the copied span changed";
    EXPECT_EQ(key_pwm, 77);
    EXPECT_TRUE(kernel_log().empty());
}

TEST_F(KeypadNode, WithoutACommandBufferAWriteReturnsItsCount)
{
    kfree(command_buffer);
    // Cleared so that the write finds no buffer and TearDown's kfree gets NULL, which it accepts,
    // rather than freed memory.
    command_buffer = nullptr;
    key_pwm = 77;
    EXPECT_EQ(file_->write(Bytes{0x01, 0x10}), 2);
    EXPECT_EQ(key_pwm, 77);
}

} // namespace

// The key event queue: 1024 records, every slot usable, first in first out
// across the end of the storage and the wrap of the counters, overflow
// dropped and logged, an empty take leaving the caller's record alone.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sim/klog.hpp>

extern "C" {
#include "keypad/key_event_queue.h"
}
#include "key_event_queue_access.h"

namespace {

using panel::sim::kernel_log;
using panel::sim::LogRecord;

constexpr unsigned int capacity = 1024;
const LogRecord queue_full{3, "kfifo_avail fail, fifo No memory space\n"};

// Record number i of a test sequence; distinct for i < 65536.
KeyEvent nth(unsigned int i) { return {static_cast<u8>(i & 0xff), static_cast<u8>(i >> 8)}; }
unsigned int index_of(const KeyEvent &e) { return e.code | e.value << 8; }

void enqueue(unsigned int i)
{
    KeyEvent e = nth(i);
    key_event_enqueue(&e);
}

std::vector<unsigned int> drain()
{
    std::vector<unsigned int> out;
    KeyEvent e{};
    while (key_event_dequeue(&e))
        out.push_back(index_of(e));
    return out;
}

std::vector<unsigned int> range(unsigned int first, unsigned int end)
{
    std::vector<unsigned int> out;
    for (unsigned int i = first; i < end; ++i)
        out.push_back(i);
    return out;
}

TEST(KeyEventQueue, Keeps1024DropsTheNextAndTakesOneMoreAfterADequeue)
{
    for (unsigned int i = 0; i < capacity; ++i)
        enqueue(i);
    EXPECT_TRUE(kernel_log().empty());

    enqueue(capacity); // dropped: the queue is full
    EXPECT_EQ(kernel_log(), std::vector<LogRecord>{queue_full});

    KeyEvent first{};
    ASSERT_TRUE(key_event_dequeue(&first));
    EXPECT_EQ(index_of(first), 0u) << "the oldest record leaves first";

    enqueue(capacity + 1); // fits in the slot the dequeue freed
    EXPECT_EQ(kernel_log().size(), 1u);
    enqueue(capacity + 2); // full again
    EXPECT_EQ(kernel_log(), (std::vector<LogRecord>{queue_full, queue_full}));

    // The dropped records never show up; the one that fitted comes last.
    auto expected = range(1, capacity);
    expected.push_back(capacity + 1);
    EXPECT_EQ(drain(), expected);
}

// Counters as if that many records had passed: the slot is the counter AND
// 1023, the fill level in - out modulo 2^32.
class KeyEventQueueFrom : public testing::TestWithParam<unsigned int> {};

TEST_P(KeyEventQueueFrom, FillsKeepsOrderAndStillKnowsWhenFull)
{
    key_event_fifo_control()->in = GetParam();
    key_event_fifo_control()->out = GetParam();

    for (unsigned int i = 0; i < capacity; ++i)
        enqueue(i);
    EXPECT_TRUE(kernel_log().empty()) << "a record was refused before the queue held 1024";
    enqueue(capacity);
    EXPECT_EQ(kernel_log(), std::vector<LogRecord>{queue_full});
    EXPECT_EQ(drain(), range(0, capacity));
    EXPECT_EQ(key_event_fifo_control()->in, key_event_fifo_control()->out);
}

INSTANTIATE_TEST_SUITE_P(Counters, KeyEventQueueFrom,
                         testing::Values(0u,           // from load
                                         1020u,        // across the end of the storage
                                         0xfffffffeu,  // counters wrap while filling
                                         0xfffffc00u), // in wraps to 0 exactly when full
                         [](const auto &info) { return "at_" + std::to_string(info.param); });

TEST(KeyEventQueue, AnEmptyDequeueLeavesTheRecordAlone)
{
    KeyEvent record{0x5a, 0xa5};
    EXPECT_FALSE(key_event_dequeue(&record));
    EXPECT_EQ(record.code, 0x5a);
    EXPECT_EQ(record.value, 0xa5);

    enqueue(7);
    ASSERT_TRUE(key_event_dequeue(&record));
    EXPECT_FALSE(key_event_dequeue(&record));
    EXPECT_EQ(index_of(record), 7u) << "the failed dequeue changed the record";
}

// One producer (as under encoder_mutex) against one reader: every record
// arrives once, in order, or is dropped with its message; none is torn.
TEST(KeyEventQueue, AProducerAndAReaderAtOnceLoseNothingSilently)
{
    constexpr unsigned int total = 20000;
    std::atomic<bool> produced{false};
    std::thread producer([&] {
        for (unsigned int i = 0; i < total; ++i)
            enqueue(i);
        produced = true;
    });
    std::vector<unsigned int> received;
    KeyEvent e{};
    for (;;) {
        bool done = produced;
        if (key_event_dequeue(&e))
            received.push_back(index_of(e));
        else if (done)
            break;
    }
    producer.join();

    for (std::size_t i = 1; i < received.size(); ++i)
        ASSERT_LT(received[i - 1], received[i]) << "out of order at " << i;
    EXPECT_EQ(received.size() + kernel_log().size(), total);
    for (const auto &record : kernel_log())
        ASSERT_EQ(record, queue_full);
}

} // namespace

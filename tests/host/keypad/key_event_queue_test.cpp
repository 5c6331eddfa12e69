// The key event queue under its one producer and its one consumer at once,
// for ThreadSanitizer; the queue's own behaviour is proven in the kernel.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <sim/klog.hpp>

extern "C" {
#include "keypad/key_event_queue.h"
}

namespace {

using panel::sim::kernel_log;
using panel::sim::LogRecord;

const LogRecord queue_full{3, "kfifo_avail fail, fifo No memory space"};

// Record number i of a test sequence; distinct for i < 65536.
KeyEvent nth(unsigned int i) { return {static_cast<u8>(i & 0xff), static_cast<u8>(i >> 8)}; }
unsigned int index_of(const KeyEvent &e) { return e.code | e.value << 8; }

void enqueue(unsigned int i)
{
    KeyEvent e = nth(i);
    key_event_enqueue(&e);
}

// One producer (as under encoder_mutex) against one reader, with twenty
// times the queue's capacity: every record arrives once, in order, or is
// dropped with its message; none is torn.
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

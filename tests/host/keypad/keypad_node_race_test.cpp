// Several threads on the keypad node at once, as processes sharing its one
// open file would call it; meant for ThreadSanitizer, which also fails these
// tests on any unguarded access. Of two readers only one reports a button
// change, queued records reach exactly one reader whole, writes run one
// after another, and of two first opens one succeeds.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

extern "C" {
#include "keypad/encoder.h"
#include "keypad/key_color.h"
#include "keypad/keypad_node.h"
}

#include "keypad_node_access.h"

#include <linux/errno.h>

namespace {

namespace sim = panel::sim;
using Bytes = std::vector<unsigned char>;

constexpr int encoders = ENCODER_COUNT;
constexpr u8 a_pad(int e) { return static_cast<u8>(ENCODER_FIRST_PAD + 2 * e); }
constexpr u8 b_pad(int e) { return static_cast<u8>(a_pad(e) + 1); }

struct Record {
    ssize_t result = 0;
    unsigned char code = 0;
    unsigned char value = 0;
};

// Calls go straight to the file operations, each thread with a file and a
// position of its own: the bench's UserFile keeps one position, which two
// threads would race on where the module does not.
Record read_record()
{
    file f{};
    f.f_op = &keypad_fops;
    loff_t pos = 0;
    unsigned char buf[2] = {0xee, 0xee};
    Record r;
    r.result = keypad_fops.read(&f, reinterpret_cast<char *>(buf), sizeof(buf), &pos);
    r.code = buf[0];
    r.value = buf[1];
    return r;
}

ssize_t write_bytes(const Bytes &bytes)
{
    file f{};
    f.f_op = &keypad_fops;
    loff_t pos = 0;
    return keypad_fops.write(&f, reinterpret_cast<const char *>(bytes.data()), bytes.size(), &pos);
}

class KeypadNodeRace : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sim::load_module(), 0);
        sim::clear_kernel_log();
    }

    void TearDown() override { EXPECT_EQ(sim::unload_module(), 0); }
};

TEST_F(KeypadNodeRace, TwoReadersNeverBothReportOneButtonChange)
{
    constexpr int rounds = 2000;
    std::barrier sync(3);
    std::vector<Record> got[2];
    auto reader = [&](int i) {
        for (int r = 0; r < rounds; ++r) {
            sync.arrive_and_wait(); // the level has changed
            got[i].push_back(read_record());
            sync.arrive_and_wait();
        }
    };
    std::thread first(reader, 0), second(reader, 1);
    for (int r = 0; r < rounds; ++r) {
        sim::set_level(KEYPAD_BUTTON_A_PAD, r % 2 == 0 ? 0 : 1);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    first.join();
    second.join();

    int reported_twice = 0, lost = 0;
    for (int r = 0; r < rounds; ++r) {
        const unsigned char value = r % 2 == 0 ? 1 : 0;
        int reports = 0;
        for (const auto &reads : got) {
            const Record &rec = reads[r];
            if (rec.result == 0)
                continue;
            EXPECT_EQ(rec.result, 2);
            EXPECT_EQ(rec.code, 'A') << "round " << r;
            EXPECT_EQ(rec.value, value) << "round " << r;
            ++reports;
        }
        reported_twice += reports > 1;
        lost += reports == 0;
    }
    EXPECT_EQ(reported_twice, 0) << "changes reported by both readers";
    EXPECT_EQ(lost, 0) << "changes reported by neither reader";
}

// Encoder e turns so that each of its steps decodes the same value: 4 for
// even encoders (phases equal), 3 for odd ones. A reader that got another
// record's byte would show a code with the other value. The readers start
// once half the records wait, so that they drain a full queue side by side
// while the encoders go on.
TEST_F(KeypadNodeRace, QueuedRecordsReachOneReaderEachAndWhole)
{
    constexpr int steps = 100; // 800 records: the queue never fills
    auto value_of = [](int e) -> unsigned char { return e % 2 == 0 ? 4 : 3; };
    std::atomic<bool> produced{false};
    std::barrier half_queued(3);
    std::vector<Record> got[2];
    auto reader = [&](int i) {
        half_queued.arrive_and_wait();
        for (;;) {
            const bool was_produced = produced.load(std::memory_order_acquire);
            const Record r = read_record();
            if (r.result != 0) {
                got[i].push_back(r);
                continue;
            }
            if (was_produced)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    };
    std::thread first(reader, 0), second(reader, 1);
    for (int s = 0; s < steps; ++s) {
        if (s == steps / 2)
            half_queued.arrive_and_wait();
        const u8 a = s % 2 == 0 ? 0 : 1; // phase A rests high at load
        for (int e = 0; e < encoders; ++e) {
            sim::set_level(b_pad(e), value_of(e) == 4 ? a : static_cast<u8>(!a));
            EXPECT_TRUE(sim::set_level(a_pad(e), a)) << "encoder " << e << " step " << s;
        }
    }
    produced.store(true, std::memory_order_release);
    first.join();
    second.join();

    std::map<unsigned char, int> per_code;
    for (const auto &reads : got) {
        for (const Record &r : reads) {
            ASSERT_EQ(r.result, 2);
            ASSERT_TRUE(r.code >= 'C' && r.code <= 'J') << "code " << int(r.code);
            EXPECT_EQ(r.value, value_of(r.code - 'C')) << "code " << r.code;
            ++per_code[r.code];
        }
    }
    for (int e = 0; e < encoders; ++e)
        EXPECT_EQ(per_code[static_cast<unsigned char>('C' + e)], steps) << "encoder " << e;
    EXPECT_TRUE(sim::kernel_log().empty()) << "the queue overflowed";
    RecordProperty("first_reader_records", static_cast<int>(got[0].size()));
    RecordProperty("second_reader_records", static_cast<int>(got[1].size()));
}

// One writer sends colour commands, the other brightness commands, 64 bytes
// each. Unserialised, one writer's copy could land between the other's copy
// and its command, running a command made of both.
TEST_F(KeypadNodeRace, WritesRunOneAfterAnother)
{
    constexpr int writes = 500;
    Bytes colour(64, 0x11), brightness(64, 0x22);
    colour[0] = 0x00, colour[1] = 0x07, colour[2] = 0x03;
    brightness[0] = 0x01, brightness[1] = 0x32, brightness[2] = 0x09;
    std::barrier start(2);
    auto writer = [&](const Bytes &command) {
        start.arrive_and_wait();
        for (int i = 0; i < writes; ++i)
            EXPECT_EQ(write_bytes(command), 64);
    };
    std::thread first(writer, std::cref(colour)), second(writer, std::cref(brightness));
    first.join();
    second.join();

    const auto log = sim::kernel_log();
    EXPECT_EQ(log.size(), static_cast<std::size_t>(writes));
    for (const auto &record : log)
        ASSERT_EQ(record, (sim::LogRecord{4, "key val=[7] > KEY_NULL2 val=[0]\r"}));
    EXPECT_EQ(key_pwm, 0x32);
    const unsigned char *buffer = keypad_bench_command_buffer();
    ASSERT_NE(buffer, nullptr);
    const Bytes last(buffer, buffer + 64);
    EXPECT_TRUE(last == colour || last == brightness) << "the buffer holds parts of two writes";
}

TEST_F(KeypadNodeRace, OfTwoFirstOpensOneSucceeds)
{
    std::barrier start(2);
    int results[2] = {1, 1};
    std::unique_ptr<sim::UserFile> files[2];
    auto opener = [&](int i) {
        start.arrive_and_wait();
        files[i] = std::make_unique<sim::UserFile>("tormel_keypad");
        results[i] = files[i]->open_result();
    };
    std::thread first(opener, 0), second(opener, 1);
    first.join();
    second.join();
    EXPECT_EQ(std::min(results[0], results[1]), -EBUSY);
    EXPECT_EQ(std::max(results[0], results[1]), 0);
    files[0].reset();
    files[1].reset();
}

} // namespace

// The image and the command buffer under concurrent callers of the one open
// file, with the refresh thread sending meanwhile. Every image a writer
// stores has eight equal bytes, so a torn image, or one mixed from two
// writers' bytes in the buffer, shows as unequal bytes: in a read, in a
// frame on the wire, or in the image left at the end. Run under
// ThreadSanitizer this also proves the accesses race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

#include "hc595_frame.hpp"

extern "C" {
#include "shift595/hc595_wire.h"
#include "shift595/shift595_node.h"
}

namespace {

namespace sim = panel::sim;

constexpr int kFrames = 3;

bool uniform(std::uint64_t value, int bytes)
{
    for (int i = 1; i < bytes; ++i)
        if ((value >> (8 * i) & 0xff) != (value & 0xff))
            return false;
    return true;
}

std::size_t complete_frames()
{
    std::size_t n = 0;
    for (const auto &f : panel::decode_hc595_frames(sim::pad_calls()))
        n += f.complete;
    return n;
}

// Several threads share the one file as a process's threads share a file
// descriptor: the node ignores the position, each call keeps its own.
class SharedFile {
public:
    long write(const unsigned char *bytes, std::size_t count)
    {
        loff_t pos = 0;
        return hc595_fops.write(&file_, reinterpret_cast<const char *>(bytes), count, &pos);
    }
    std::uint64_t read()
    {
        unsigned char bytes[8];
        loff_t pos = 0;
        EXPECT_EQ(hc595_fops.read(&file_, reinterpret_cast<char *>(bytes), 8, &pos), 8);
        std::uint64_t v = 0;
        std::memcpy(&v, bytes, 8); // the bench host is little-endian, like the board
        return v;
    }

private:
    struct file file_ {};
};

TEST(Shift595Concurrency, WritersAndReadersNeverSeeAnImageNoWriterStored)
{
    ASSERT_EQ(sim::load_module(), 0);
    sim::UserFile node("tch74hc595");
    ASSERT_EQ(node.open_result(), 0);
    sim::clear_pad_calls();

    SharedFile file;
    std::atomic<bool> writing{true};
    std::atomic<int> mixed_reads{0};
    auto writer = [&](unsigned char first) {
        // 64-byte writes: the longest copy into the buffer, the widest window.
        unsigned char bytes[64];
        for (int i = 0; writing.load(); ++i) {
            std::memset(bytes, first + (i % 8), sizeof(bytes));
            EXPECT_EQ(file.write(bytes, sizeof(bytes)), 64);
        }
    };
    auto reader = [&] {
        while (writing.load()) {
            if (!uniform(file.read(), 8))
                mixed_reads++;
        }
    };
    std::thread r1(reader), r2(reader);
    std::thread w1(writer, 0x10), w2(writer, 0xa0);
    // Until the refresh thread has sent a few frames of what they wrote.
    while (complete_frames() < kFrames)
        sim::sleep_board_ns(50'000'000);
    writing = false;
    w1.join();
    w2.join();
    r1.join();
    r2.join();

    EXPECT_EQ(mixed_reads.load(), 0);
    const auto image = static_cast<std::uint64_t>(atomic64_read(&shift_register_image));
    EXPECT_TRUE(uniform(image, 8)) << std::hex << image;
    node.close();
    ASSERT_EQ(sim::unload_module(), 0);

    int frames = 0;
    for (const auto &f : panel::decode_hc595_frames(sim::pad_calls())) {
        if (!f.complete)
            continue;
        frames++;
        EXPECT_TRUE(f.shape_ok()) << panel::describe_hc595_frame(f);
        EXPECT_TRUE(uniform(f.value, 6)) << panel::describe_hc595_frame(f);
    }
    EXPECT_GE(frames, kFrames);
}

} // namespace

// Reads a fuzzer's input as a program of node calls: each call takes its
// fields from the bytes in turn, and a field past the end reads as zero, so
// every input is a valid program and a short one stops early.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sim/klog.hpp>
#include <sim/reports.hpp>
#include <sim/user_buffer.hpp>

namespace panel::fuzz {

// What the kernel's read and write system calls pass on at most.
inline constexpr std::size_t max_rw_count = INT_MAX & ~static_cast<std::size_t>(4095);

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return at_ >= size_; }

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    // Small counts most of the time, around the sizes that matter, and now
    // and then one a program would only pass by mistake.
    std::size_t count()
    {
        static constexpr std::size_t large[] = {
            4096, 65536, 0x7ffff000, 0x7fffffff, 0x80000000, SIZE_MAX / 2, SIZE_MAX - 1, SIZE_MAX,
        };
        const std::uint8_t c = byte();
        if (c < 0xf0)
            return c % 0x90; // 0 to 143: past the command buffer, within a page
        return large[c % (sizeof(large) / sizeof(large[0]))];
    }

    // The mapped bytes of a user buffer: all of the count, or fewer (a
    // short copy: the rest faults).
    std::size_t mapped(std::size_t count)
    {
        const std::uint8_t m = byte();
        const std::size_t whole = count < 256 ? count : 256;
        if (m < 0xa0)
            return whole;
        return m % (whole + 1);
    }

    // `n` bytes of data for a user buffer.
    std::vector<unsigned char> bytes(std::size_t n)
    {
        std::vector<unsigned char> out(n);
        for (auto &b : out)
            b = byte();
        return out;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Fills the readable bytes of a user buffer from `bytes`.
inline void fill(sim::UserBuffer &buffer, const std::vector<unsigned char> &bytes)
{
    const std::size_t n = buffer.mapped() < bytes.size() ? buffer.mapped() : bytes.size();
    if (n)
        std::memcpy(buffer.data(), bytes.data(), n);
}

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    for (const auto &record : sim::kernel_log())
        std::fprintf(stderr, "  %s\n", sim::format_log_record(record).c_str());
    std::abort();
}

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            ::panel::fuzz::fail("check failed: " #cond);                                           \
    } while (0)

// Ends an input: a kernel report fails it; the log and the pad record are
// emptied so that a long run does not grow them.
inline void end_input()
{
    for (const auto &report : sim::reports()) {
        std::fprintf(stderr, "fuzz: kernel report: %s\n", report.c_str());
        std::abort();
    }
    sim::clear_kernel_log();
}

} // namespace panel::fuzz

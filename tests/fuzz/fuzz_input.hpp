// Reads a fuzzer's input as a program of node calls: each call takes its
// fields from the bytes in turn, and a field past the end reads as zero, so
// every input is a valid program and a short one stops early.
#pragma once

#include <algorithm>
#include <array>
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
#include <sim/user_file.hpp>

#include <linux/errno.h>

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

// One write of the input's choosing (count, mapped bytes, content) to a node
// whose module keeps the command buffer that @command_buffer returns, of
// @model's size. Checks the result (the count, or -EFAULT after a short
// copy) and what a short copy left (a prefix of the readable bytes, then
// zeros), and brings @model, the buffer as it should be, up to date.
// Returns whether the whole span arrived, so that the command ran.
template <std::size_t N, typename CommandBuffer>
bool checked_write(Input &in, sim::UserFile &node, CommandBuffer command_buffer,
                   std::array<unsigned char, N> &model)
{
    const std::size_t count = in.count();
    const std::size_t mapped = in.mapped(count);
    const auto bytes = in.bytes(mapped);
    sim::UserBuffer buffer(mapped);
    fill(buffer, bytes);
    const ssize_t ret = node.write(buffer.data(), count);
    const std::size_t n = std::min<std::size_t>(count, N);
    const unsigned char *actual = command_buffer();
    FUZZ_CHECK(actual != nullptr);
    const bool whole = mapped >= n;
    if (whole) {
        FUZZ_CHECK(ret == static_cast<ssize_t>(std::min(count, max_rw_count)));
        std::copy_n(bytes.begin(), n, model.begin());
    } else {
        FUZZ_CHECK(ret == -EFAULT);
        std::size_t copied = 0;
        while (copied < mapped && actual[copied] == bytes[copied])
            ++copied;
        for (std::size_t i = copied; i < n; ++i)
            FUZZ_CHECK(actual[i] == 0);
        std::copy_n(actual, n, model.begin());
    }
    FUZZ_CHECK(std::equal(model.begin(), model.end(), actual));
    return whole;
}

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

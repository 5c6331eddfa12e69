// What one call on each node costs, beside the cheapest call the board has:
// a read of /dev/zero of the same size. The calls run in blocks, the kinds
// taking turns, so each is measured under the same conditions as its
// reference; a figure is the median over the blocks.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "bench.hpp"
#include "board_io.hpp"
#include "stats.hpp"

namespace panel::bench {
namespace {

void check(ssize_t got, ssize_t want, const char *what)
{
    if (got < 0)
        throw std::system_error(errno, std::generic_category(), what);
    if (got != want)
        throw std::runtime_error(std::string(what) + " returned " + std::to_string(got) + ", not " +
                                 std::to_string(want));
}

// Nanoseconds per call over one block of @calls.
double time_block(int calls, const std::function<void()> &call)
{
    std::uint64_t start = now_ns();
    for (int i = 0; i < calls; ++i)
        call();
    return static_cast<double>(now_ns() - start) / calls;
}

} // namespace

void bench_node_calls(const Options &options, const Nodes &nodes, Report &report)
{
    const int blocks = options.quick ? 20 : std::max(50, static_cast<int>(options.seconds * 4));
    constexpr int kCalls = 100;
    unsigned char buf[8] = {};
    const unsigned char image[8] = {}; // the image the chain shows after the blink
    unsigned records_seen = 0;

    auto zero2 = [&] { check(read(nodes.zero, buf, 2), 2, "read /dev/zero"); };
    auto zero8 = [&] { check(read(nodes.zero, buf, 8), 8, "read /dev/zero"); };
    auto keypad = [&] {
        ssize_t n = read(nodes.keypad, buf, 2);
        if (n == 2)
            ++records_seen; // a record nobody should have made
        else
            check(n, 0, "read /dev/tormel_keypad");
    };
    auto image_read = [&] { check(read(nodes.image, buf, 8), 8, "read /dev/tch74hc595"); };
    auto image_write = [&] { check(write(nodes.image, image, 8), 8, "write /dev/tch74hc595"); };

    std::vector<double> t_zero2, t_zero8, t_keypad, t_read, t_write;
    for (int b = 0; b < blocks; ++b) {
        t_zero2.push_back(time_block(kCalls, zero2));
        t_keypad.push_back(time_block(kCalls, keypad));
        t_zero8.push_back(time_block(kCalls, zero8));
        t_read.push_back(time_block(kCalls, image_read));
        t_write.push_back(time_block(kCalls, image_write));
    }
    const std::string note =
        std::to_string(blocks) + " blocks of " + std::to_string(kCalls) + " calls, median per call";
    const double zero2_us = median(t_zero2) / 1e3, zero8_us = median(t_zero8) / 1e3;
    report.add(
        {"keypad_read_us", "keypad read, nothing queued (returns 0)", median(t_keypad) / 1e3, "µs",
         zero2_us, "(/dev/zero read of 2 bytes, measured)",
         note + (records_seen ? "; " + std::to_string(records_seen) + " records read" : "")});
    report.add({"image_read_us", "image read (8 bytes)", median(t_read) / 1e3, "µs", zero8_us,
                "(/dev/zero read of 8 bytes, measured)", note});
    report.add({"image_write_us", "image write (8 bytes)", median(t_write) / 1e3, "µs", zero8_us,
                "(/dev/zero read of 8 bytes, measured)", note});
}

} // namespace panel::bench

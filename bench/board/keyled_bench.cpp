// The key LED link's only pacing is a counted spin after each clock edge;
// its length follows the processor. Measured in the kernel, with interrupts
// masked, from a copy of the link's own source, beside one pad call (the
// other cost of every bit: a bit is three pad calls and two spins).
#include <string>

#include "bench.hpp"
#include "bench_kmod.hpp"
#include "stats.hpp"

namespace panel::bench {

void bench_bit_delay(const Options &options, Report &report)
{
    const unsigned batches = options.quick ? 10 : 100;
    constexpr unsigned kCalls = 2000;
    std::vector<double> delay_ns, pad_ns;
    for (const BitDelayBatch &b : time_bit_delay(kCalls, batches)) {
        delay_ns.push_back(b.bit_delay_ns);
        pad_ns.push_back(b.pad_call_ns);
    }
    const double delay = median(delay_ns), pad = median(pad_ns);
    const double bit_ns = 3 * pad + 2 * delay;
    report.add({"keyled_bit_delay_ns", "key LED link: bit delay per call", delay, "ns", pad,
                "(one pad call, measured)",
                std::to_string(batches) + " batches of " + std::to_string(kCalls) + " spins and " +
                    std::to_string(kCalls / 10) + " pad calls, median; so one bit takes about " +
                    format_number(bit_ns / 1e3) + " µs and a 99-word frame about " +
                    format_number(1584 * bit_ns / 1e6) + " ms plus its 1 ms pause"});

    // The 74HC595 frame's pacing, 96 waits of 100 µs with interrupts
    // masked, timed as a frame makes them, beside the pad calls between.
    std::vector<double> wait_ns;
    for (unsigned i = 0; i < (options.quick ? 10u : 100u); ++i)
        wait_ns.push_back(time_udelay_100us(96));
    const double wait_us = median(wait_ns) / 1e3;
    report.add({"udelay_100us_us", "100 µs busy-wait, interrupts masked", wait_us, "µs", 100,
                "(asked for)",
                std::to_string(wait_ns.size()) +
                    " runs of 96 in a row, median; a frame's 96 "
                    "waits and 146 pad calls of " +
                    format_number(pad) + " ns come to " +
                    format_number((96 * wait_us * 1e3 + 146 * pad) / 1e6) + " ms"});
}

} // namespace panel::bench

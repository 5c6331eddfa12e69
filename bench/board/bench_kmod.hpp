// The benchmark's kernel module (panel_bench_kmod.ko), over its files in
// /sys/kernel/debug/panel_bench/: encoder steps at a given rate, and the
// key LED link's bit delay timed next to one pad call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panel::bench {

inline constexpr const char *kBenchModuleFile = "panel_bench_kmod.ko";

// What one run of steps did.
struct StepRun {
    unsigned rate = 0;
    unsigned offered = 0;
    unsigned long long skipped = 0; // timer periods missed, so not offered
    std::uint64_t first_ns = 0;     // first and last phase A edge
    std::uint64_t last_ns = 0;
    // Seconds the run covered: first to last edge, plus one period.
    double seconds() const;
};

struct Step {
    std::uint64_t t_ns = 0; // the phase A edge
    int encoder = 0;
};

// Makes @count steps at @rate a second, the first @encoders in turn;
// returns once all are made (the handlers may still be running). @spaced:
// phase A half a step period after phase B, as a knob turned at a steady
// speed makes them (else right after it).
StepRun run_steps(unsigned rate, unsigned count, unsigned encoders = 8, bool spaced = false);
// The steps of the last run, in order.
std::vector<Step> step_log();

// "add encoder", "remove encoder", "add buttons", "remove buttons": the
// kernel's own rotary-encoder and polled GPIO keys drivers on the same
// pads (their modules loaded, the keypad module not). Throws
// std::system_error with the module's errno.
void peers(const std::string &command);

// ns per udelay(100), from @calls of them in a row with interrupts masked
// (at most 96, one frame's worth).
double time_udelay_100us(unsigned calls);

// Per batch of @calls bit delays (and a tenth as many pad calls): ns per
// bit delay, ns per pad call.
struct BitDelayBatch {
    double bit_delay_ns = 0;
    double pad_call_ns = 0;
};
std::vector<BitDelayBatch> time_bit_delay(unsigned calls, unsigned batches);

} // namespace panel::bench

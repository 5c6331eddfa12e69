// The benchmark's measurements, one function per part of the panel. Each
// adds its rows (and samples) to the report.
#pragma once

#include "report.hpp"

namespace panel::bench {

struct Options {
    bool quick = false;
    double seconds = 60; // how long the measurements take, roughly
};

// The open nodes and the reference file.
struct Nodes {
    int keypad = -1;
    int image = -1;
    int zero = -1;
};

// Documented figures the measurements are divided by.
inline constexpr double kFrameMaskedMs = 9.6;  // 48 bits of 200 us
inline constexpr double kFrameBusyMs = 10.6;   // the bits and the 1000 us after them
inline constexpr double kRefreshSleepMs = 200; // between frames
inline constexpr double kBlinkSleepMs = 300;   // after each of the six blink frames
inline constexpr int kBlinkFrames = 6;
inline constexpr double kSettleUs = 260;                  // the encoder handler's wait
inline constexpr double kRunsPerSecond = 1e6 / kSettleUs; // one run per settle: 3846

// Loads the shift-register module (the start-up blink runs in the load),
// watches its refresh thread, and reads the frames the stand-in recorded.
void bench_chain(const Options &options, Report &report);
// One keypad read, one image read and one image write, each beside a read
// of /dev/zero of the same size.
void bench_node_calls(const Options &options, const Nodes &nodes, Report &report);
// The key LED link's bit delay per call, beside one pad call.
void bench_bit_delay(const Options &options, Report &report);
// Edge to record latency, the step rate the board sustains, and a keypad
// read that delivers a queued record.
void bench_encoders(const Options &options, const Nodes &nodes, Report &report);

} // namespace panel::bench

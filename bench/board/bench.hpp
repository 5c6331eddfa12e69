// The benchmark's measurements, one function per part of the panel. Each
// adds its rows (and samples) to the report.
#pragma once

#include <cstdint>

#include "panel/nodes/keypad_node.hpp"
#include "report.hpp"

namespace panel::bench {

struct Options {
    bool quick = false;
    double seconds = 60; // how long the measurements take, roughly
};

// The open nodes and the reference file: the descriptors time the node's
// own calls beside /dev/zero's; the key reader polls through the node.
struct Nodes {
    panel::nodes::KeypadNode &keypad_node;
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

// The eight encoders: encoder e has phase A on pad kFirstAPad + 2e and
// phase B on the pad after it, and records of letter kFirstCode + e.
inline constexpr int kEncoders = 8;
inline constexpr int kFirstAPad = 54;
inline constexpr std::uint8_t kFirstCode = 'C';
inline constexpr std::uint8_t kStepValue = 4; // phases equal: phase B led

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
// Puts each encoder's phase A pad back at the level its handler last
// accepted (the trigger points at the opposite edge), so the next step's
// edge is one the line listens for. Steps lost earlier can leave a pad on
// the other level.
void resync_encoders();
// Encoder 0 alone, its edges spaced: the keypad module (reloaded; its node
// must be closed) beside the kernel's own rotary-encoder driver on the same
// pads. Leaves the keypad module unloaded.
void bench_peers(const Options &options, Report &report);
// Reloads both modules (the nodes open once per load), starts the panel
// service on them and measures how long a record takes from the keypad
// queue to the service's input device and to a subscriber on its socket,
// and the service's processor time while nothing happens. The nodes of
// the earlier parts must be closed.
void bench_service(const Options &options, Report &report);

} // namespace panel::bench

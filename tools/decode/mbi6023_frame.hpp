// Decodes key LED chain frames from recorded pad calls (clock on pad 139,
// data on pad 140). A well-formed frame, in the calls on those two pads:
//
//   high 139, high 140                      start: clock, then data high
//   high 139, high|low 140, low 139         one bit, repeated, MSB first
//   (at least 1 ms with no call)            pause: clock low, last bit held
//   low 139, low 140                        both lines back at rest
//
// Each bit is sampled at its falling clock edge. Calls on other pads are
// ignored; any other call on the two link pads inside a frame is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pad_call.hpp"

namespace panel {

inline constexpr int kMbi6023ClockPad = 139;
inline constexpr int kMbi6023DataPad = 140;
inline constexpr std::size_t kMbi6023HeaderWords = 3;
inline constexpr std::uint64_t kMbi6023MinPauseNs = 1'000'000;

struct Mbi6023Frame {
    // Every word sampled, header words first; a partial last word is dropped.
    std::vector<std::uint16_t> words;
    std::size_t bits = 0;        // falling clock edges sampled
    std::size_t begin = 0;       // index (in the calls given) of the start's clock-high call
    std::size_t end = 0;         // one past the last call looked at
    std::uint64_t pause_ns = 0;  // last bit's falling edge to the closing clock-low call
    std::uint64_t start_ns = 0;  // time of the start's clock-high call
    std::uint64_t finish_ns = 0; // time of the closing data-low call
    bool irqs_masked = false;    // some call of the frame ran with interrupts masked
    // What was wrong, in the order found; empty for a well-formed frame.
    // Decoding stops at the first fault in the call order.
    std::vector<std::string> faults;

    bool ok() const { return faults.empty(); }
    std::span<const std::uint16_t> header() const;
    std::span<const std::uint16_t> data() const;
};

// The first frame whose start condition lies at or after calls[from];
// nullopt when there is no start condition there.
std::optional<Mbi6023Frame> decode_mbi6023_frame(const std::vector<PadCall> &calls,
                                                 std::size_t from = 0);

// Every frame in the calls, in order; decoding resumes after each frame,
// also after a faulty one.
std::vector<Mbi6023Frame> decode_mbi6023_frames(const std::vector<PadCall> &calls);

// Only the calls on the two link pads, in order.
std::vector<PadCall> mbi6023_link_calls(const std::vector<PadCall> &calls);

// "0xFC00 0xFC07 ..." for diagnostics; at most `limit` words, then "...".
std::string format_words(std::span<const std::uint16_t> words, std::size_t limit = 8);

} // namespace panel

// Frames of the 74HC595 chain as recorded pad calls show them.
//
// A frame runs from the latch pad (143) driven low to the latch driven high.
// In between, each bit is set on the data pad (130) while the shift clock
// (144) is low and shifted in by the clock's rising edge: 48 of them, bit 47
// first. decode_hc595_frames() finds every frame in a trace, checks its
// shape, and returns the shifted value, how long each clock phase lasted and
// whether interrupts stayed masked on one CPU for the whole frame.
//
// Only level changes (high, low) on the three pads make up the wire; other
// calls are ignored for the shape but count for the interrupt check when
// they come from the frame's CPU while the latch is low.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pad_call.hpp"

namespace panel {

inline constexpr int hc595_data_pad = 130;
inline constexpr int hc595_clock_pad = 144;
inline constexpr int hc595_latch_pad = 143;
inline constexpr int hc595_frame_bits = 48;
inline constexpr std::uint64_t hc595_wire_mask = (std::uint64_t{1} << hc595_frame_bits) - 1;

struct Hc595Frame {
    // The bits in the order they were shifted: the first bit on the wire
    // ends up as the most significant of the clock_rises bits.
    std::uint64_t value = 0;
    int clock_rises = 0;
    // One entry per rising edge: how long the clock stayed high.
    std::vector<std::uint64_t> clock_high_ns;
    // One entry per falling edge: how long the clock stayed low, until the
    // next rising edge or, after the last bit, until the latch rose.
    std::vector<std::uint64_t> clock_low_ns;
    // Every call the frame's CPU made from latch low to latch high was made
    // with interrupts masked. (Another CPU driving the pads meanwhile is a
    // fault of the shape, listed in faults.)
    bool irqs_masked = false;
    int cpu = -1;
    std::uint64_t start_ns = 0;  // latch low
    std::uint64_t end_ns = 0;    // latch high
    std::size_t begin_index = 0; // index of the latch low in the trace
    std::size_t end_index = 0;   // index of the latch high (trace size if none)
    bool complete = false;       // the trace holds the latch high
    // What is wrong with the frame's shape, one line each; empty when right.
    std::vector<std::string> faults;

    bool shape_ok() const { return complete && faults.empty(); }
    // Shortest clock phases of the frame (0 when there is none).
    std::uint64_t min_clock_high_ns() const;
    std::uint64_t min_clock_low_ns() const;
};

std::vector<Hc595Frame> decode_hc595_frames(const std::vector<PadCall> &calls);

// The value a correct frame of this image shifts: its low 48 bits.
constexpr std::uint64_t hc595_wire_value(std::uint64_t image) { return image & hc595_wire_mask; }

// One line for test output: value, CPU, times, phases, masking, faults.
std::string describe_hc595_frame(const Hc595Frame &frame);

// "0x000000000100": a frame's 48 bits as 12 hex digits.
std::string hc595_frame_text(std::uint64_t value);

} // namespace panel

// The pad board behind the eight pad operations: 256 pads, each with an
// 8-bit level (1 until something changes it), a direction (unset until
// Oen or Odn) and a function (plain GPIO once Pad_Set ran),
// and a record of every pad operation called, in call order.
//
// Levels: 0 is low, any other level is high for edge detection; a read
// returns the level as stored, so levels other than 0 and 1 reach the
// caller unchanged. Pull_High and Pull_Low drive the level to 1 and 0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pad_call.hpp"

namespace panel::sim {

enum class PadDirection { unset, input, output };
enum class PadFunction { other, gpio };

struct PadState {
    std::uint8_t level = 1;
    PadDirection direction = PadDirection::unset;
    PadFunction function = PadFunction::other;
};

PadState pad_state(std::uint8_t pad);

// Sets an input level as the outside world would. When the edge raises the
// pad's interrupt, waits until the run it caused has returned; true then.
bool set_level(std::uint8_t pad, std::uint8_t level);
// Sets several levels at one instant, then waits for every run they caused;
// returns the number of interrupts raised.
int set_levels(const std::vector<std::pair<std::uint8_t, std::uint8_t>> &levels);
std::vector<PadCall> pad_calls();
// The cpu number the calling thread's pad calls are recorded with.
int current_cpu();
void clear_pad_calls();

} // namespace panel::sim

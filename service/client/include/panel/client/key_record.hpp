// One key record of the keypad node: a source letter and a value.
//   'K', 'A', 'B'   buttons: 1 pressed, 0 released
//   'C' .. 'J'      encoders 0 to 7: 3 or 4, one per step (the direction
//                   each means depends on the wiring)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace panel::client {

struct KeyRecord {
    std::uint8_t code = 0;
    std::uint8_t value = 0;

    bool operator==(const KeyRecord &) const = default;
};

inline constexpr int encoder_count = 8;

inline bool is_button(std::uint8_t code) { return code == 'K' || code == 'A' || code == 'B'; }
inline bool is_encoder(std::uint8_t code) { return code >= 'C' && code <= 'J'; }
// The encoder index 0 to 7 of an encoder's code.
inline int encoder_index(std::uint8_t code) { return code - 'C'; }

// "K 1 (button K pressed)", "C 3 (encoder 0, phase A leads)", ...
std::string describe(const KeyRecord &record);

} // namespace panel::client

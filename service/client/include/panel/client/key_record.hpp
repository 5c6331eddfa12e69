// One key record of the keypad node, as the node gives it and the service
// passes it on: a source letter and a value.
//   'K', 'A', 'B'   buttons: 1 pressed, 0 released
//   'C' .. 'J'      encoders 0 to 7: 3 or 4, one per step (the direction
//                   each means depends on the wiring)
#pragma once

#include <cstdint>
#include <cstdio>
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
inline std::string describe(const KeyRecord &record)
{
    char text[64];
    const char code = static_cast<char>(record.code);
    if (is_button(record.code))
        std::snprintf(text, sizeof(text), "%c %u (button %c %s)", code, record.value, code,
                      record.value == 1 ? "pressed" : "released");
    else if (is_encoder(record.code))
        std::snprintf(text, sizeof(text), "%c %u (encoder %d, %s)", code, record.value,
                      encoder_index(record.code),
                      record.value == 3 ? "phase A leads" : "phase B leads");
    else
        std::snprintf(text, sizeof(text), "0x%02x %u (unknown source)", record.code, record.value);
    return text;
}

} // namespace panel::client

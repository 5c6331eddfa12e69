// The keypad's pads on the board, as the keypad module reads them: three
// push-buttons (low while pressed) and eight rotary encoders, encoder e with
// phase A on pad 54 + 2e and phase B on the pad after it.
#pragma once

#include <array>
#include <cstdint>

namespace panel {

struct KeypadButtonPad {
    char code; // the key record's code
    int pad;
};

// In the order a read of the node polls them.
inline constexpr std::array<KeypadButtonPad, 3> keypad_button_pads{
    {{'K', 147}, {'A', 70}, {'B', 71}}};
inline constexpr int keypad_encoder_count = 8;

// Pad of button @code ('K', 'A' or 'B'), or -1.
constexpr int keypad_button_pad(char code)
{
    for (const auto &button : keypad_button_pads)
        if (button.code == code)
            return button.pad;
    return -1;
}

constexpr int keypad_phase_a_pad(int encoder) { return 54 + 2 * encoder; }
constexpr int keypad_phase_b_pad(int encoder) { return 55 + 2 * encoder; }
// The record code of encoder @encoder: 'C' + encoder.
constexpr std::uint8_t keypad_encoder_code(int encoder)
{
    return static_cast<std::uint8_t>('C' + encoder);
}

} // namespace panel

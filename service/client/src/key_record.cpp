/*
 * Turns a key record into one line of text, worded by the kind of source its code belongs to.
 */
#include "panel/client/key_record.hpp"

#include <cstdio>

namespace panel::client {

std::string describe(const KeyRecord &record)
{
    char text[64];
    const char code = static_cast<char>(record.code);
    // A button value other than 1 reads as released, and an encoder value other than 3 as phase B
    // leads; a code of neither kind is printed in hex.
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

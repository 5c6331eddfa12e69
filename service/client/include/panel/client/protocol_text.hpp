// The service's texts that programs show or pass on as they are: an output
// image in hex, and the line the service sends for a key record.
#pragma once

#include <cstdint>
#include <string>

#include "panel/client/key_record.hpp"

namespace panel::client {

// "0x0000000000000100": all 16 digits, as the service's "hex" field and
// panelctl print an image.
std::string image_text(std::uint64_t image);

// {"event":"key","code":"K","value":1}: the service's line for @record
// (no newline), which panelctl keys --json prints too.
std::string key_event_line(const KeyRecord &record);

} // namespace panel::client

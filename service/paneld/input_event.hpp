// One event of the input device: type, code and value as evdev has them.
#pragma once

#include <cstdint>

namespace paneld {

struct InputEvent {
    unsigned type = 0;
    unsigned code = 0;
    int value = 0;

    bool operator==(const InputEvent &) const = default;
};

} // namespace paneld

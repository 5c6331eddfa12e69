// What each key record becomes on the input device.
//   buttons K, A, B      a KEY_ code: value 1 press, 0 release
//   encoders 0 to 7      a relative axis (REL_DIAL, REL_WHEEL, REL_HWHEEL,
//                        REL_MISC) moved by +1 or -1 per step, or a pair of
//                        keys pressed and released once per step
// Which record value (3 or 4) is a step up is set per encoder. Every event
// is followed by EV_SYN/SYN_REPORT.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "input_event.hpp"
#include "panel/client/key_record.hpp"

namespace paneld {

struct EncoderMapping {
    enum class Mode { axis, keys };
    Mode mode = Mode::axis;
    unsigned axis = 0;   // REL_ code in axis mode
    unsigned up_key = 0; // KEY_ codes in keys mode
    unsigned down_key = 0;
    std::uint8_t up_value = 3; // the record value that is a step up

    bool operator==(const EncoderMapping &) const = default;
};

class KeyMap {
public:
    static constexpr const char *button_codes = "KAB";

    // K KEY_PROG1, A KEY_PROG2, B KEY_PROG3; encoders 0-3 the axes REL_DIAL,
    // REL_WHEEL, REL_HWHEEL, REL_MISC; encoders 4-7 the key pairs
    // VOLUMEUP/DOWN, BRIGHTNESSUP/DOWN, CHANNELUP/DOWN, NEXTSONG/PREVIOUSSONG;
    // value 3 is up everywhere.
    KeyMap();

    std::array<unsigned, 3> buttons; // KEY_ codes of K, A, B
    std::array<EncoderMapping, panel::client::encoder_count> encoders;

    // The events of one record, each followed by a SYN_REPORT; none for a
    // code or value the keypad does not produce.
    std::vector<InputEvent> translate(const panel::client::KeyRecord &record) const;

    // Every (type, code) the device must enable.
    std::set<std::pair<unsigned, unsigned>> capabilities() const;

    bool operator==(const KeyMap &) const = default;
};

} // namespace paneld

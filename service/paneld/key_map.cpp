/*
 * Holds the default mapping and applies it to key records. translate() makes the events, and
 * capabilities() lists the codes they can use. The two must stay in step, because the kernel drops
 * events whose code the device has not enabled.
 */
#include "key_map.hpp"

#include <linux/input-event-codes.h>

namespace paneld {

using panel::client::KeyRecord;

KeyMap::KeyMap()
    : buttons{KEY_PROG1, KEY_PROG2, KEY_PROG3},
      encoders{{
          {EncoderMapping::Mode::axis, REL_DIAL, 0, 0, 3},
          {EncoderMapping::Mode::axis, REL_WHEEL, 0, 0, 3},
          {EncoderMapping::Mode::axis, REL_HWHEEL, 0, 0, 3},
          {EncoderMapping::Mode::axis, REL_MISC, 0, 0, 3},
          {EncoderMapping::Mode::keys, 0, KEY_VOLUMEUP, KEY_VOLUMEDOWN, 3},
          {EncoderMapping::Mode::keys, 0, KEY_BRIGHTNESSUP, KEY_BRIGHTNESSDOWN, 3},
          {EncoderMapping::Mode::keys, 0, KEY_CHANNELUP, KEY_CHANNELDOWN, 3},
          {EncoderMapping::Mode::keys, 0, KEY_NEXTSONG, KEY_PREVIOUSSONG, 3},
      }}
{
}

std::vector<InputEvent> KeyMap::translate(const KeyRecord &record) const
{
    const InputEvent syn{EV_SYN, SYN_REPORT, 0};
    std::vector<InputEvent> events;
    for (unsigned i = 0; i < buttons.size(); ++i) {
        if (record.code != static_cast<std::uint8_t>(button_codes[i]))
            continue;
        // Returns no events, since evdev would read a key value of 2 as autorepeat.
        if (record.value > 1)
            return events;
        return {{EV_KEY, buttons[i], record.value}, syn};
    }
    if (!panel::client::is_encoder(record.code) || (record.value != 3 && record.value != 4))
        return events;
    const EncoderMapping &encoder = encoders[panel::client::encoder_index(record.code)];
    // With up_value 3, a record value of 4 is a step down and moves an axis by -1; with up_value 4
    // it moves it by 1.
    const bool up = record.value == encoder.up_value;
    if (encoder.mode == EncoderMapping::Mode::axis)
        return {{EV_REL, encoder.axis, up ? 1 : -1}, syn};
    const unsigned key = up ? encoder.up_key : encoder.down_key;
    // Press and release go in separate reports, so that readers see the key go down and up.
    return {{EV_KEY, key, 1}, syn, {EV_KEY, key, 0}, syn};
}

// Being a set, it holds a key shared by several controls once.
std::set<std::pair<unsigned, unsigned>> KeyMap::capabilities() const
{
    std::set<std::pair<unsigned, unsigned>> codes;
    for (unsigned key : buttons)
        codes.emplace(EV_KEY, key);
    for (const auto &encoder : encoders) {
        if (encoder.mode == EncoderMapping::Mode::axis) {
            codes.emplace(EV_REL, encoder.axis);
        } else {
            codes.emplace(EV_KEY, encoder.up_key);
            codes.emplace(EV_KEY, encoder.down_key);
        }
    }
    return codes;
}

} // namespace paneld

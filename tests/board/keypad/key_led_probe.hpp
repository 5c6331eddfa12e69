// The key LED test probe (panel_keyled_probe.ko) as a test drives it: it
// carries its own copies of the chain operations and runs them on command
// through /sys/kernel/debug/panel_keyled/. The frames it sends show up in
// the stand-in pad driver's call record (padsim::trace()).
#pragma once

#include <string_view>
#include <vector>

#include "pad_call.hpp"

namespace panel::vmtest::key_led {

inline constexpr const char *kKeyLedProbeFile = "panel_keyled_probe.ko";
inline constexpr const char *kKeyLedProbeName = "panel_keyled_probe";

// Loads the probe for the lifetime of the object and unloads it after.
// Each load starts from the chain's load-time state: chip count 0,
// brightness 100, frames zero, no idle thread.
class KeyLedProbe {
public:
    KeyLedProbe();
    ~KeyLedProbe();
    KeyLedProbe(const KeyLedProbe &) = delete;
    KeyLedProbe &operator=(const KeyLedProbe &) = delete;

    // 0 when the probe loaded, else -errno of the load.
    int load_result() const { return load_result_; }
    // Runs one command ("init", "pwm 50", "base 0x1234", ...); 0 or -errno.
    int command(std::string_view line);
    // Unloads now (stopping the idle thread); 0 or -errno.
    int unload();

private:
    int load_result_;
    bool loaded_;
};

// The calls on the given pad, from a record.
std::vector<PadCall> calls_on_pad(const std::vector<PadCall> &calls, int pad);

} // namespace panel::vmtest::key_led

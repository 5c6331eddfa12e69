// The keypad node: polled 2-byte key records in, two LED commands out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file_descriptor.hpp"

namespace panel {

struct KeyEvent {
    std::uint8_t code = 0;
    std::uint8_t value = 0;

    bool operator==(const KeyEvent &) const = default;
};

// "K 1 (button K pressed)", "C 3 (encoder 0, phase A leads)", ...
std::string describe(const KeyEvent &event);

class Keypad {
public:
    static constexpr const char *default_path = "/dev/tormel_keypad";

    // The node opens once per module load: a second open fails with EBUSY.
    explicit Keypad(const std::string &path = default_path);

    // The next record, or nothing when no button changed and no encoder
    // record is queued. Never waits: the node has no poll(), so a reader
    // asks again on a timer. Throws ShortTransfer on a 1-byte read.
    std::optional<KeyEvent> poll();

    // Logs one line in the kernel log; no LED changes.
    void set_color(std::uint8_t key, std::uint8_t colour);
    // Stores the brightness level; nothing is sent to the LEDs.
    void set_brightness(std::uint8_t level);

    const std::string &path() const { return path_; }

private:
    void write_command(const std::uint8_t *bytes, std::size_t size);

    std::string path_;
    FileDescriptor fd_;
};

} // namespace panel

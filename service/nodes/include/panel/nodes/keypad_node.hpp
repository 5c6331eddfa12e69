// The keypad node, opened directly: 2-byte key records polled in, the
// colour and brightness commands written out. It opens once per module
// load; while the service runs, the service holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "panel/nodes/file_descriptor.hpp"
#include "panel/client/key_record.hpp"

namespace panel::nodes {

using client::KeyRecord;

class KeypadNode {
public:
    static constexpr const char *default_path = "/dev/tormel_keypad";
    static constexpr const char *module_name = "drv_ms_cus_tormel_keypad";

    // Throws std::system_error whose text names the node, the reason and
    // the cure (see open_error_text).
    explicit KeypadNode(const std::string &path = default_path);

    const std::string &path() const { return path_; }
    // The open node, for a program that times the node's own calls.
    int fd() const { return fd_.get(); }

    // The next record, or nothing when no button changed and no encoder
    // record is queued. Never waits.
    std::optional<KeyRecord> poll();

    // The colour command: logs one line in the kernel log; no LED changes.
    void set_color(std::uint8_t key, std::uint8_t colour);
    // The brightness command: stores the key LED brightness level.
    void set_brightness(std::uint8_t level);

private:
    void write_command(const std::uint8_t *bytes, std::size_t size);

    std::string path_;
    FileDescriptor fd_;
};

} // namespace panel::nodes

// The panel through its two nodes, without the service. Only one program can
// do this per module load, and its bit changes are read-modify-write of its
// own: use the service when several programs share the panel.
//
// Each node opens on the first call that needs it, not before: a program
// that only sets outputs leaves the keypad node's one open of this load to
// another program.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "panel/nodes/keypad_node.hpp"
#include "panel/client/panel.hpp"
#include "panel/nodes/shift_register_node.hpp"

namespace panel::tools {

using client::KeyRecord;
using nodes::KeypadNode;
using nodes::ShiftRegisterNode;

class DirectPanel : public client::Panel {
public:
    explicit DirectPanel(std::string keypad_path = KeypadNode::default_path,
                         std::string shift_register_path = ShiftRegisterNode::default_path,
                         std::chrono::milliseconds poll_interval = std::chrono::milliseconds(5));

    std::uint64_t read_image() override;
    std::uint64_t write_image(std::uint64_t image) override;
    std::uint64_t set_bits(std::uint64_t mask) override;
    std::uint64_t clear_bits(std::uint64_t mask) override;
    std::uint64_t toggle_bits(std::uint64_t mask) override;
    void set_color(unsigned key, unsigned colour) override;
    void set_brightness(unsigned level) override;
    std::optional<KeyRecord> next_key(std::chrono::milliseconds timeout) override;

private:
    KeypadNode &keypad();
    ShiftRegisterNode &shift_register();

    std::string keypad_path_;
    std::string shift_register_path_;
    std::optional<KeypadNode> keypad_;
    std::optional<ShiftRegisterNode> shift_register_;
    std::chrono::milliseconds poll_interval_;
};

} // namespace panel::tools

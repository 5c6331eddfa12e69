#include "panel/nodes/keypad_node.hpp"

#include <cerrno>
#include <unistd.h>

#include "panel/nodes/node_open.hpp"
#include "panel/nodes/short_transfer.hpp"
#include "panel/nodes/system_error.hpp"

namespace panel::nodes {
namespace {

constexpr std::uint8_t command_color = 0;
constexpr std::uint8_t command_brightness = 1;

} // namespace

KeypadNode::KeypadNode(const std::string &path) : path_(path), fd_(open_node(path, module_name)) {}

std::optional<KeyRecord> KeypadNode::poll()
{
    std::uint8_t bytes[2];
    ssize_t got = ::read(fd_.get(), bytes, sizeof(bytes));
    if (got < 0)
        throw_errno(errno, "read " + path_);
    if (got == 0)
        return std::nullopt;
    if (got != 2)
        throw ShortTransfer(path_, "read", static_cast<std::size_t>(got), sizeof(bytes));
    return KeyRecord{bytes[0], bytes[1]};
}

void KeypadNode::write_command(const std::uint8_t *bytes, std::size_t size)
{
    ssize_t put = ::write(fd_.get(), bytes, size);
    if (put < 0)
        throw_errno(errno, "write " + path_);
    if (static_cast<std::size_t>(put) != size)
        throw ShortTransfer(path_, "write", static_cast<std::size_t>(put), size);
}

void KeypadNode::set_color(std::uint8_t key, std::uint8_t colour)
{
    const std::uint8_t command[] = {command_color, key, colour};
    write_command(command, sizeof(command));
}

void KeypadNode::set_brightness(std::uint8_t level)
{
    // Byte 2 is not read by this command; sent as 0 so the write is whole.
    const std::uint8_t command[] = {command_brightness, level, 0};
    write_command(command, sizeof(command));
}

} // namespace panel::nodes

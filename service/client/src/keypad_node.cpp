#include "panel/client/keypad_node.hpp"

#include <cerrno>
#include <unistd.h>

#include "panel/client/node_open.hpp"
#include "panel/client/system_error.hpp"

namespace panel::client {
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
        throw std::system_error(EIO, std::generic_category(),
                                "read " + path_ + ": a record of " + std::to_string(got) +
                                    " bytes");
    return KeyRecord{bytes[0], bytes[1]};
}

void KeypadNode::write_command(const std::uint8_t *bytes, std::size_t size)
{
    if (::write(fd_.get(), bytes, size) < 0)
        throw_errno(errno, "write " + path_);
}

void KeypadNode::set_color(std::uint8_t key, std::uint8_t colour)
{
    // Key 5 in colour 2 goes out as the bytes 0, 5, 2.
    const std::uint8_t command[] = {command_color, key, colour};
    write_command(command, sizeof(command));
}

void KeypadNode::set_brightness(std::uint8_t level)
{
    // Byte 2 is not read by this command; sent as 0 so the write is whole.
    const std::uint8_t command[] = {command_brightness, level, 0};
    write_command(command, sizeof(command));
}

} // namespace panel::client

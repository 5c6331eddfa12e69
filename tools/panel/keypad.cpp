/*
 * Reads key records from the node, writes LED commands to it and puts records into words. Both
 * directions treat a failed call and a partial transfer as separate exceptions, so a caller gets a
 * whole record, no record or a throw. LED commands start with a selector byte: 0 for colour, 1 for
 * brightness.
 */
#include "keypad.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace panel {
namespace {

constexpr std::uint8_t command_color = 0;
constexpr std::uint8_t command_brightness = 1;

} // namespace

std::string describe(const KeyEvent &event)
{
    char text[64];
    const char code = static_cast<char>(event.code);
    if (code == 'K' || code == 'A' || code == 'B')
        std::snprintf(text, sizeof(text), "%c %u (button %c %s)", code, event.value, code,
                      event.value == 1 ? "pressed" : "released");
    else if (code >= 'C' && code <= 'J')
        std::snprintf(text, sizeof(text), "%c %u (encoder %d, %s)", code, event.value, code - 'C',
                      event.value == 3 ? "phase A leads" : "phase B leads");
    else
        std::snprintf(text, sizeof(text), "0x%02x %u (unknown source)", event.code, event.value);
    return text;
}

Keypad::Keypad(const std::string &path) : path_(path), fd_(FileDescriptor::open(path, O_RDWR)) {}

std::optional<KeyEvent> Keypad::poll()
{
    std::uint8_t bytes[2];
    ssize_t got = ::read(fd_.get(), bytes, sizeof(bytes));
    if (got < 0)
        throw_errno(errno, path_ + ": read");
    // Zero bytes means no record is waiting, so it must be tested before the short-read check,
    // which would throw on it.
    if (got == 0)
        return std::nullopt;
    if (got < static_cast<ssize_t>(sizeof(bytes)))
        throw ShortTransfer(path_, "read", static_cast<std::size_t>(got), sizeof(bytes));
    return KeyEvent{bytes[0], bytes[1]};
}

void Keypad::write_command(const std::uint8_t *bytes, std::size_t size)
{
    ssize_t put = ::write(fd_.get(), bytes, size);
    if (put < 0)
        throw_errno(errno, path_ + ": write");
    if (static_cast<std::size_t>(put) < size)
        throw ShortTransfer(path_, "write", static_cast<std::size_t>(put), size);
}

void Keypad::set_color(std::uint8_t key, std::uint8_t colour)
{
    // Three bytes go out: key 5 with colour 2 is written as 0, 5, 2.
    const std::uint8_t command[] = {command_color, key, colour};
    write_command(command, sizeof(command));
}

void Keypad::set_brightness(std::uint8_t level)
{
    const std::uint8_t command[] = {command_brightness, level};
    write_command(command, sizeof(command));
}

} // namespace panel

/*
 * Drives the panel directly through its keypad and shift-register nodes. Each node is opened by
 * the first call that reaches its accessor and is then kept for the life of the object. Output
 * changes are built from separate reads and writes of the whole image, while key input is polled
 * until a record arrives or the time runs out.
 */
#include "direct_panel.hpp"

#include <stdexcept>
#include <thread>
#include <utility>

namespace panel::tools {
namespace {

// The limit is exclusive: a limit of 4 accepts 0 to 3. It must be at least 1, or the range in the
// message wraps.
void check_range(unsigned value, unsigned limit, const char *what)
{
    if (value >= limit)
        throw std::out_of_range(std::string(what) + " " + std::to_string(value) +
                                " is out of range (0 to " + std::to_string(limit - 1) + ")");
}

} // namespace

DirectPanel::DirectPanel(std::string keypad_path, std::string shift_register_path,
                         std::chrono::milliseconds poll_interval)
    : keypad_path_(std::move(keypad_path)), shift_register_path_(std::move(shift_register_path)),
      poll_interval_(poll_interval)
{
}

KeypadNode &DirectPanel::keypad()
{
    // If opening throws, the optional stays empty and the next call tries again.
    if (!keypad_)
        keypad_.emplace(keypad_path_);
    return *keypad_;
}

ShiftRegisterNode &DirectPanel::shift_register()
{
    if (!shift_register_)
        shift_register_.emplace(shift_register_path_);
    return *shift_register_;
}

std::uint64_t DirectPanel::read_image() { return shift_register().read_image(); }

std::uint64_t DirectPanel::write_image(std::uint64_t image)
{
    shift_register().write_image(image);
    // Returns what the node reports after the write, not the argument.
    return shift_register().read_image();
}

std::uint64_t DirectPanel::set_bits(std::uint64_t mask) { return write_image(read_image() | mask); }

std::uint64_t DirectPanel::clear_bits(std::uint64_t mask)
{
    return write_image(read_image() & ~mask);
}

// With image 0x0101 and mask 0x0001 this writes 0x0100; a second call with the same mask restores
// the bit.
std::uint64_t DirectPanel::toggle_bits(std::uint64_t mask)
{
    return write_image(read_image() ^ mask);
}

void DirectPanel::set_color(unsigned key, unsigned colour)
{
    // Checked before the narrowing casts, which would turn 256 into 0, and before keypad() opens
    // the node.
    check_range(key, key_count, "key");
    check_range(colour, colour_count, "colour");
    keypad().set_color(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(colour));
}

void DirectPanel::set_brightness(unsigned level)
{
    check_range(level, max_brightness + 1, "brightness");
    keypad().set_brightness(static_cast<std::uint8_t>(level));
}

std::optional<KeyRecord> DirectPanel::next_key(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Polling comes before the deadline check, so a zero timeout still polls once. The sleep
        // is not shortened to the time left, so the wait can overrun by about one interval.
        if (auto record = keypad().poll())
            return record;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(poll_interval_);
    }
}

} // namespace panel::tools

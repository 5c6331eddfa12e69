// The front panel as a program uses it, through the service (ServicePanel)
// or through the nodes directly (DirectPanel). Every call throws on failure:
// std::system_error with errno text, or ServiceError with the service's
// message.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "panel/client/key_record.hpp"

namespace panel::client {

class Panel {
public:
    virtual ~Panel() = default;

    virtual std::uint64_t read_image() = 0;
    // Each returns the image after the change.
    virtual std::uint64_t write_image(std::uint64_t image) = 0;
    virtual std::uint64_t set_bits(std::uint64_t mask) = 0;
    virtual std::uint64_t clear_bits(std::uint64_t mask) = 0;
    virtual std::uint64_t toggle_bits(std::uint64_t mask) = 0;

    // Key LED colour (a colour table index 0 to 10) of key 0 to 31, and the
    // brightness level 0 to 100.
    virtual void set_color(unsigned key, unsigned colour) = 0;
    virtual void set_brightness(unsigned level) = 0;

    // The next key record, waiting at most @timeout; nothing when none came.
    virtual std::optional<KeyRecord> next_key(std::chrono::milliseconds timeout) = 0;

    static constexpr unsigned key_count = 32;
    static constexpr unsigned colour_count = 11;
    static constexpr unsigned max_brightness = 100;
};

} // namespace panel::client

// The shift-register node: the 64-bit output image as 8 bytes, least
// significant first. Bits 0-47 reach the chain, bit 8 is the LCD enable.
#pragma once

#include <cstdint>
#include <string>

#include "file_descriptor.hpp"

namespace panel {

class ShiftRegister {
public:
    static constexpr const char *default_path = "/dev/tch74hc595";

    // The first open of a load prepares the chain's pads; a second open
    // fails with EBUSY.
    explicit ShiftRegister(const std::string &path = default_path);

    // Throws std::system_error naming the node when the read fails, and
    // ShortTransfer when it delivers fewer than 8 bytes (the path is not
    // the module's node, e.g. a regular file left where it should be).
    std::uint64_t read_image();
    // Reaches the outputs on a later refresh frame (every 200 ms).
    void write_image(std::uint64_t image);

    const std::string &path() const { return path_; }

private:
    std::string path_;
    FileDescriptor fd_;
};

} // namespace panel

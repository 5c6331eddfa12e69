// The shift-register node, opened directly: the 64-bit output image as 8
// bytes, least significant first. Bits 0-47 reach the chain, bit 8 is the
// LCD panel enable line. It opens once per module load; while the service
// runs, the service holds it.
#pragma once

#include <cstdint>
#include <string>

#include "panel/nodes/file_descriptor.hpp"

namespace panel::nodes {

class ShiftRegisterNode {
public:
    static constexpr const char *default_path = "/dev/tch74hc595";
    static constexpr const char *module_name = "drv_ms_cus_tch74hc595";

    explicit ShiftRegisterNode(const std::string &path = default_path);

    const std::string &path() const { return path_; }
    // The open node, for a program that times the node's own calls.
    int fd() const { return fd_.get(); }

    std::uint64_t read_image();
    // Reaches the outputs on a later refresh frame (every 200 ms).
    void write_image(std::uint64_t image);

private:
    std::string path_;
    FileDescriptor fd_;
};

} // namespace panel::nodes

#include "panel/nodes/shift_register_node.hpp"

#include <cerrno>
#include <unistd.h>

#include "panel/nodes/node_open.hpp"
#include "panel/nodes/short_transfer.hpp"
#include "panel/nodes/system_error.hpp"

namespace panel::nodes {

ShiftRegisterNode::ShiftRegisterNode(const std::string &path)
    : path_(path), fd_(open_node(path, module_name))
{
}

// The node ignores the file position; pread and pwrite at 0 keep it so for
// anything else that stands in for it.
std::uint64_t ShiftRegisterNode::read_image()
{
    std::uint8_t bytes[8] = {};
    ssize_t got = ::pread(fd_.get(), bytes, sizeof(bytes), 0);
    if (got < 0)
        throw_errno(errno, "read " + path_);
    if (got != 8)
        throw ShortTransfer(path_, "read", static_cast<std::size_t>(got), sizeof(bytes));
    std::uint64_t image = 0;
    for (int i = 7; i >= 0; --i)
        image = image << 8 | bytes[i];
    return image;
}

void ShiftRegisterNode::write_image(std::uint64_t image)
{
    // Always all 8 bytes: a shorter write would keep bytes of an older one.
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(image >> (8 * i));
    ssize_t put = ::pwrite(fd_.get(), bytes, sizeof(bytes), 0);
    if (put < 0)
        throw_errno(errno, "write " + path_);
    if (put != 8)
        throw ShortTransfer(path_, "write", static_cast<std::size_t>(put), sizeof(bytes));
}

} // namespace panel::nodes

/*
 * Converts the 64-bit output image to and from the node's eight bytes with shifts, so the layout
 * does not depend on the host's byte order. A failed call throws with errno, a partial one with
 * its byte count.
 */
#include "shift_register.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace panel {

ShiftRegister::ShiftRegister(const std::string &path)
    : path_(path), fd_(FileDescriptor::open(path, O_RDWR))
{
}

std::uint64_t ShiftRegister::read_image()
{
    std::uint8_t bytes[8];
    ssize_t got = ::read(fd_.get(), bytes, sizeof(bytes));
    if (got < 0)
        throw_errno(errno, path_ + ": read");
    if (got < static_cast<ssize_t>(sizeof(bytes)))
        throw ShortTransfer(path_, "read", static_cast<std::size_t>(got), sizeof(bytes));
    std::uint64_t image = 0;
    // Starts at the top byte, so bytes[0] lands lowest: bytes 0, 1 and then six zeros give 0x100.
    for (int i = 7; i >= 0; --i)
        image = image << 8 | bytes[i];
    return image;
}

void ShiftRegister::write_image(std::uint64_t image)
{
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(image >> (8 * i));
    ssize_t put = ::write(fd_.get(), bytes, sizeof(bytes));
    if (put < 0)
        throw_errno(errno, path_ + ": write");
    if (put < static_cast<ssize_t>(sizeof(bytes)))
        throw ShortTransfer(path_, "write", static_cast<std::size_t>(put), sizeof(bytes));
}

} // namespace panel

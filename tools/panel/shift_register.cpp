#include "shift_register.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace panel {

ShiftRegister::ShiftRegister(const std::string &path) : fd_(FileDescriptor::open(path, O_RDWR)) {}

std::uint64_t ShiftRegister::read_image()
{
    std::uint8_t bytes[8];
    ssize_t got = ::read(fd_.get(), bytes, sizeof(bytes));
    if (got < 0)
        throw_errno(errno, "read shift register");
    std::uint64_t image = 0;
    for (int i = 7; i >= 0; --i)
        image = image << 8 | bytes[i];
    return image;
}

void ShiftRegister::write_image(std::uint64_t image)
{
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(image >> (8 * i));
    if (::write(fd_.get(), bytes, sizeof(bytes)) < 0)
        throw_errno(errno, "write shift register");
}

} // namespace panel

/*
 * Opens, moves and closes descriptors and turns errors into exceptions. An fd_ of -1 means nothing
 * is owned, so move assignment and the destructor close only values of 0 or more.
 */
#include "file_descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace panel {

void throw_errno(int error, const std::string &what)
{
    throw std::system_error(error, std::generic_category(), what);
}

ShortTransfer::ShortTransfer(const std::string &path, const char *op, std::size_t done,
                             std::size_t wanted)
    : std::runtime_error(path + ": short " + op + " (" + std::to_string(done) + " of " +
                         std::to_string(wanted) + " bytes)")
{
}

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        // The source is left at -1, so its destructor cannot close the descriptor now held here.
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor FileDescriptor::open(const std::string &path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throw_errno(errno, path);
    return FileDescriptor(fd);
}

} // namespace panel

#include "panel/client/file_descriptor.hpp"

#include <unistd.h>

namespace panel::client {

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    // Self-assignment must skip this, or the descriptor would be closed and lost.
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() { reset(); }

void FileDescriptor::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Cleared so that a later reset cannot close a reused number.
    fd_ = -1;
}

} // namespace panel::client

#include "panel/nodes/file_descriptor.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "panel/nodes/system_error.hpp"

namespace panel::nodes {

FileDescriptor &FileDescriptor::operator=(FileDescriptor &&other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor FileDescriptor::open(const std::string &path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throw_errno(errno, path);
    return FileDescriptor(fd);
}

FileDescriptor::~FileDescriptor() { reset(); }

void FileDescriptor::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace panel::nodes

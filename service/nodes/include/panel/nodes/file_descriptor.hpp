// An owned file descriptor, closed when the object goes.
#pragma once

#include <string>
#include <utility>

namespace panel::nodes {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    ~FileDescriptor();

    // Opens @path with @flags (O_CLOEXEC added) or throws std::system_error
    // naming it.
    static FileDescriptor open(const std::string &path, int flags);

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();

private:
    int fd_ = -1;
};

} // namespace panel::nodes

// An owned file descriptor, and the one place errno becomes an exception.
#pragma once

#include <string>
#include <system_error>
#include <utility>

namespace panel {

[[noreturn]] void throw_errno(int error, const std::string &what);

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept;
    ~FileDescriptor();

    // Opens @path or throws std::system_error naming it.
    static FileDescriptor open(const std::string &path, int flags);

    int get() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace panel

// An owned file descriptor, and the one place errno becomes an exception.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace panel {

// Throws std::system_error: "<what>: <strerror(error)>".
[[noreturn]] void throw_errno(int error, const std::string &what);

// A read or write on a node that moved fewer bytes than a record holds:
// "<path>: short read (6 of 8 bytes)".
class ShortTransfer : public std::runtime_error {
public:
    ShortTransfer(const std::string &path, const char *op, std::size_t done, std::size_t wanted);
};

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

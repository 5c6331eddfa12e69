// The service's Unix-domain stream socket. It is made with the configured
// mode and group from the start (no moment in which it is more open), a
// stale socket of an earlier run is replaced, and a socket that another
// service still answers on, or a file that is not a socket, is left alone.
// Removed again with the object.
#pragma once

#include <asio.hpp>

#include <string>
#include <sys/types.h>

namespace paneld {

class SocketListener {
public:
    using Socket = asio::local::stream_protocol::socket;

    // Throws std::system_error naming the path and what failed.
    SocketListener(asio::io_context &io, const std::string &path, const std::string &group,
                   mode_t mode);
    ~SocketListener();
    SocketListener(const SocketListener &) = delete;
    SocketListener &operator=(const SocketListener &) = delete;

    asio::local::stream_protocol::acceptor &acceptor() { return acceptor_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    asio::local::stream_protocol::acceptor acceptor_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace paneld

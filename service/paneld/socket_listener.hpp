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

// Checks everything about the socket at @path that can be checked before it
// is made, so a start that cannot make it fails before it opens anything
// else: the path's length (it must fit a socket address), @group (empty:
// the service's own), the folder (made when missing, with its parents, and
// writable), and what is at the path now (a stale socket is removed; a file
// that is not a socket, or a socket another service answers on, ends the
// start). Returns the group's id ((gid_t)-1 for the service's own). Throws
// std::system_error naming the path and what is wrong.
gid_t prepare_socket_path(const std::string &path, const std::string &group);

class SocketListener {
public:
    using Socket = asio::local::stream_protocol::socket;

    // Checks the path again (prepare_socket_path), then makes the socket.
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

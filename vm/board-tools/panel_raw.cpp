// panel_raw: the board's raw client of the panel service. Sends each line
// of its input to the service's socket as it is and prints every line the
// service sends (replies and key events), as a byte relay would:
//
//   echo '{"request":"get"}' | panel_raw [SOCKET]
//   panel_raw                 (one request per line; Ctrl-D ends)
//
// After the input ends it waits half a second for the last replies. The
// board has no socat; this stands in for `socat - UNIX-CONNECT:SOCKET`.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "panel/client/service_connection.hpp"

namespace {

int fail(const std::string &what)
{
    std::fprintf(stderr, "panel_raw: %s: %s\n", what.c_str(), std::strerror(errno));
    return 1;
}

// Writes all of @size bytes; false on an error.
bool write_all(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs("usage: panel_raw [SOCKET]\n"
                   "relays standard input to the panel service's socket and its lines back\n",
                   argc == 2 && std::string(argv[1]) == "--help" ? stdout : stderr);
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    const std::string path = argc == 2 ? argv[1] : panel::client::ServiceConnection::default_socket;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return fail(path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return fail("socket");
    if (::connect(sock, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) < 0)
        return fail("connect to " + path);

    bool input_open = true;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{sock, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int ready = ::poll(fds, input_open ? 2 : 1, input_open ? -1 : 500);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return fail("poll");
        if (ready == 0)
            return 0; // the input ended and the service has said all it will
        if (fds[0].revents) {
            ssize_t n = ::read(sock, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail("receive from " + path);
            if (n == 0)
                return 0; // the service closed the connection
            if (!write_all(STDOUT_FILENO, buffer, static_cast<std::size_t>(n)))
                return fail("standard output");
        }
        if (input_open && fds[1].revents) {
            ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                input_open = false;
                continue;
            }
            if (!write_all(sock, buffer, static_cast<std::size_t>(n)))
                return fail("send to " + path);
        }
    }
}

#include "agent_link.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace panel::web {
namespace {

// A frame with its waveform is a few kilobytes; nothing the agent sends
// comes near this.
constexpr std::size_t kMaxLine = 1 << 20;
// How long the rest of a command line may take once part of it is sent.
constexpr int kFinishLineMs = 1000;

int connect_unix(const std::string &path)
{
    sockaddr_un addr{};
    // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters is the
    // longest path accepted.
    if (path.size() >= sizeof(addr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        // close() may overwrite errno, which run() turns into the reported reason.
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

} // namespace

AgentLink::AgentLink(std::string socket_path, std::chrono::seconds connect_timeout,
                     Handlers handlers)
    : path_(std::move(socket_path)), connect_timeout_(connect_timeout),
      handlers_(std::move(handlers))
{
}

AgentLink::~AgentLink()
{
    stopping_ = true;
    {
        // The reader closes the socket, under the same lock.
        std::lock_guard lock(write_mutex_);
        if (int fd = fd_.load(); fd >= 0)
            shutdown(fd, SHUT_RDWR);
    }
    if (thread_.joinable())
        thread_.join();
}

void AgentLink::start()
{
    thread_ = std::thread([this] { run(); });
}

bool AgentLink::send(const nlohmann::json &command)
{
    std::string line = command.dump() + "\n";
    std::lock_guard lock(write_mutex_);
    int fd = fd_.load();
    if (fd < 0)
        return false;
    // Called on the server's event loop: a board that does not take its
    // commands refuses them rather than hold up every connection. A line
    // begun is finished, within a bound, so the agent never sees half of it.
    std::string_view rest = line;
    int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
    while (!rest.empty()) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), flags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && rest.size() < line.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, kFinishLineMs) == 1)
                continue;
        }
        if (n <= 0)
            return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void AgentLink::run()
{
    // qemu makes the socket as it starts; the board may still be starting.
    const auto deadline = std::chrono::steady_clock::now() + connect_timeout_;
    int fd = -1;
    std::string why;
    while (!stopping_ && (fd = connect_unix(path_)) < 0) {
        why = std::strerror(errno);
        if (std::chrono::steady_clock::now() >= deadline) {
            handlers_.closed("no board on " + path_ + ": " + why);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fd < 0)
        return;
    fd_ = fd;
    // The agent greets on its own when it starts; this asks again in case
    // it was already running.
    send({{"do", "hello"}});
    serve(fd);
}

void AgentLink::serve(int fd)
{
    std::string input;
    std::array<char, 65536> buf;
    bool greeted = false, overlong = false;
    std::string why; // none: the board ended the line
    for (;;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                why = std::string("the line to the board failed: ") + std::strerror(errno);
            break;
        }
        input.append(buf.data(), static_cast<std::size_t>(n));
        std::size_t start = 0, end;
        while ((end = input.find('\n', start)) != std::string::npos) {
            std::string_view line(input.data() + start, end - start);
            start = end + 1;
            if (overlong) {
                overlong = false;
                continue;
            }
            auto message = nlohmann::json::parse(line, nullptr, false);
            if (!message.is_object() || !message.contains("t") || !message["t"].is_string())
                continue; // e.g. a line cut short when the port was reopened
            handlers_.message(message);
            if (!greeted && message["t"] == "hello") {
                greeted = true;
                handlers_.ready();
            }
        }
        input.erase(0, start);
        if (input.size() > kMaxLine) {
            input.clear();
            overlong = true;
        }
    }
    {
        std::lock_guard lock(write_mutex_);
        fd_ = -1;
        close(fd);
    }
    if (!stopping_)
        handlers_.closed(why);
}

} // namespace panel::web

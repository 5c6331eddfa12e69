#include "panel/client/service_connection.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "panel/client/service_error.hpp"

namespace panel::client {
namespace {

[[noreturn]] void throw_errno(int error, const std::string &what)
{
    throw std::system_error(error, std::generic_category(), what);
}

bool is_event(const std::string &line)
{
    // Parsed without exceptions: text that is not JSON gives a discarded value, which is no
    // object, so the line counts as a reply.
    auto message = nlohmann::json::parse(line, nullptr, false);
    return message.is_object() && message.contains("event");
}

} // namespace

ServiceConnection::ServiceConnection(const std::string &socket_path) : socket_path_(socket_path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.size() >= sizeof(address.sun_path))
        throw_errno(ENAMETOOLONG, "connect to " + socket_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw_errno(errno, "socket");
    if (::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) < 0) {
        int error = errno;
        ::close(fd_);
        std::string what = "connect to " + socket_path;
        if (error == ENOENT || error == ECONNREFUSED)
            what += " (is paneld running?)";
        throw_errno(error, what);
    }
}

ServiceConnection::~ServiceConnection() { ::close(fd_); }

void ServiceConnection::send_all(const std::string &data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw_errno(errno, "send to " + socket_path_);
        }
        sent += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> ServiceConnection::read_line(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto end = input_.find('\n');
        if (end != std::string::npos) {
            std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            return line;
        }
        if (input_.size() > max_line)
            throw ServiceError("the service sent a line longer than " + std::to_string(max_line) +
                               " bytes");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw_errno(errno, "poll " + socket_path_);
        }
        if (ready == 0)
            return std::nullopt;
        char buffer[4096];
        ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw_errno(errno, "receive from " + socket_path_);
        }
        if (got == 0)
            throw ServiceError("the service closed the connection");
        input_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string ServiceConnection::request(const std::string &line, std::chrono::milliseconds timeout)
{
    send_request(line);
    return next_reply(timeout);
}

void ServiceConnection::send_request(const std::string &line) { send_all(line + "\n"); }

std::string ServiceConnection::next_reply(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto reply = read_line(std::max(left, std::chrono::milliseconds(0)));
        if (!reply)
            throw ServiceError("no reply from the service within " +
                               std::to_string(timeout.count()) + " ms");
        if (!is_event(*reply))
            return *reply;
        if (events_.size() == max_queued_events) {
            events_.pop_front();
            ++dropped_events_;
        }
        events_.push_back(std::move(*reply));
    }
}

std::optional<std::string> ServiceConnection::next_event(std::chrono::milliseconds timeout)
{
    if (dropped_events_ > 0) {
        const auto dropped = std::exchange(dropped_events_, 0);
        throw ServiceError(std::to_string(dropped) + " event" + (dropped == 1 ? "" : "s") +
                           " dropped: more than " + std::to_string(max_queued_events) +
                           " arrived while only replies were read; the " +
                           std::to_string(events_.size()) + " newest are kept");
    }
    if (events_.empty()) {
        auto line = read_line(timeout);
        if (!line)
            return std::nullopt;
        if (!is_event(*line))
            throw ServiceError("a reply that no request asked for: " + *line);
        return line;
    }
    std::string event = std::move(events_.front());
    events_.pop_front();
    return event;
}

} // namespace panel::client

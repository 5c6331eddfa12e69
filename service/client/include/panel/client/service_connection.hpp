// One connection to the service's socket: JSON lines out, lines in. Replies
// come back in request order; key records of a subscription arrive between
// them and are kept until asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace panel::client {

class ServiceConnection {
public:
    static constexpr const char *default_socket = "/run/panel/panel.sock";
    // Longest line accepted from the service.
    static constexpr std::size_t max_line = 64 * 1024;
    // Most event lines kept while only replies are read (a subscribed
    // connection that only sends requests): past it the oldest go, and the
    // next next_event reports how many.
    static constexpr std::size_t max_queued_events = 1024;

    // Throws std::system_error naming the socket, with a hint when the
    // service is not running.
    explicit ServiceConnection(const std::string &socket_path = default_socket);
    ServiceConnection(const ServiceConnection &) = delete;
    ServiceConnection &operator=(const ServiceConnection &) = delete;
    ~ServiceConnection();

    // Sends @line (one JSON object, no newline) and returns the reply line.
    // Event lines that arrive first are kept for next_event.
    std::string request(const std::string &line,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The same in two halves, for a client that sends several requests
    // before it reads their replies (in the same order).
    void send_request(const std::string &line);
    std::string next_reply(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The next event line, waiting at most @timeout. Throws ServiceError,
    // once, when events were dropped (see max_queued_events); the calls
    // after it return those kept.
    std::optional<std::string> next_event(std::chrono::milliseconds timeout);

    int fd() const { return fd_; }

private:
    // The next line from the socket, or nothing after @timeout.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    void send_all(const std::string &data);

    int fd_ = -1; // the connected socket, closed with the connection
    std::string socket_path_;
    std::string input_;
    std::deque<std::string> events_;
    std::uint64_t dropped_events_ = 0;
};

} // namespace panel::client

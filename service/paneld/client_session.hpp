// One client of the socket: request lines in, replies and (when subscribed)
// key events out. A line goes to the socket as it is sent, in the caller's
// handler (the replies to the requests of one read together, in one write);
// only what the socket does not take waits, and the backlog leaves in one
// write once the socket is writable again. What waits is
// bounded: a client that stops reading is disconnected once max_queued
// lines wait, so it never holds up the service or other clients.
#pragma once

#include <asio.hpp>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "line_reader.hpp"
#include "request_handler.hpp"

namespace paneld {

class ClientSession : public std::enable_shared_from_this<ClientSession> {
public:
    using Socket = asio::local::stream_protocol::socket;
    using ClosedFn = std::function<void(ClientSession &)>;

    ClientSession(Socket socket, unsigned id, RequestHandler &handler, std::size_t max_line,
                  std::size_t max_queued, ClosedFn closed);

    void start();
    // Queues one line; past the bound, disconnects the client.
    void send(const std::string &line);
    void close();

    unsigned id() const { return id_; }
    bool subscribed() const { return subscribed_; }

private:
    void read_more();
    // At most this many lines in one write (the usual IOV_MAX is 1024).
    static constexpr std::size_t max_lines_per_write = 64;

    // Writes what waits, as far as the socket takes it without blocking;
    // waits for the socket to become writable for the rest (and does
    // nothing while it waits).
    void flush();

    Socket socket_;
    unsigned id_;
    RequestHandler &handler_;
    LineReader reader_;
    std::size_t max_line_;
    std::size_t max_queued_;
    ClosedFn closed_;
    // Lines not yet written whole; the first may be written in part, up to
    // written_.
    std::deque<std::string> queue_;
    std::size_t written_ = 0;
    std::vector<asio::const_buffer> gather_; // one write's lines, kept for its capacity
    std::array<char, 4096> buffer_{};
    bool waiting_for_space_ = false;
    bool holding_replies_ = false; // while the requests of one read are handled
    bool subscribed_ = false;
    bool closed_already_ = false;
};

} // namespace paneld

// Every open connection of the server, counted against one limit. At the
// limit, the connection that has waited longest for a request (an idle
// keep-alive, a client that trickles its header) is closed to make room:
// a few slow or silent clients cannot keep the page out.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>

namespace panel::web {

class Connections;

// Joins its set when made and leaves it when destroyed.
class Connection {
public:
    explicit Connection(Connections &set);
    virtual ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    // Ends the connection at once; it leaves the set when its last
    // operation is done.
    virtual void close() = 0;

    // Set while the connection waits for a request to begin and end.
    bool waiting = false;
    std::chrono::steady_clock::time_point waiting_since;

private:
    friend class Connections;
    Connections &set_;
    std::list<Connection *>::iterator registered_;
    bool made_room_ = false; // closed to make room, not yet gone
};

class Connections {
public:
    explicit Connections(std::size_t max) : max_(max) {}

    // Whether one more may open, closing the one that has waited longest
    // for its request when that makes room.
    bool make_room();
    void close_all();
    std::size_t size() const { return open_.size() - closing_; }

private:
    friend class Connection;
    std::list<Connection *>::iterator add(Connection *connection);
    void remove(std::list<Connection *>::iterator where);

    std::size_t max_;
    std::list<Connection *> open_;
    // Closed to make room, still finishing their last operation.
    std::size_t closing_ = 0;
};

} // namespace panel::web

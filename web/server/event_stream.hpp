// One page's event stream (text/event-stream) on a connection of its own.
// What the hub hands it is queued and written one batch at a time; a
// client that stops reading is dropped once its queue passes the limit or
// a write makes no progress for the send time, and one that goes away is
// noticed at once (a read stays posted), so its slot is free again.
#pragma once

#include <memory>
#include <string>

#include <boost/asio.hpp>

#include "connections.hpp"
#include "hub.hpp"
#include "limits.hpp"

namespace panel::web {

class EventStream final : public EventSink,
                          public Connection,
                          public std::enable_shared_from_this<EventStream> {
public:
    EventStream(boost::asio::ip::tcp::socket socket, Hub &hub, Connections &connections,
                const Limits &limits);

    // Sends the answer's header and the hub's greeting, and joins the hub.
    void start();

    void deliver(const std::string &event) override;
    void finish() override;
    void close() override;

private:
    void write_next();
    void watch_peer();
    void keep_alive();

    boost::asio::ip::tcp::socket socket_;
    Hub &hub_;
    const Limits &limits_;
    boost::asio::steady_timer send_deadline_, idle_;
    std::string queued_, writing_;
    char scratch_[256]{};
    bool finishing_ = false, closed_ = false;
};

} // namespace panel::web

// The server's listening socket on 127.0.0.1 and its connections, all on
// one event loop: no connection has a thread of its own.
#pragma once

#include <memory>

#include <boost/asio.hpp>

#include "http_session.hpp"

namespace panel::web {

class HttpServer {
public:
    // Binds 127.0.0.1:PORT (0: a free port) for this server alone: a port
    // another program listens on throws std::runtime_error saying so.
    HttpServer(boost::asio::io_context &io, int port, const Limits &limits, Hub &hub,
               Router router);

    int port() const { return acceptor_.local_endpoint().port(); }
    std::size_t connections() const { return context_.connections.size(); }
    void start() { accept(); }
    // Closes the listening socket and every connection.
    void stop();

private:
    void accept();
    void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    ServerContext context_;
};

} // namespace panel::web

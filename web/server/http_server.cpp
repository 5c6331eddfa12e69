#include "http_server.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace panel::web {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

// What a connection beyond the limit is told, if its socket takes it at once.
constexpr std::string_view kBusy = "HTTP/1.1 503 Service Unavailable\r\n"
                                   "Content-Type: application/json\r\n"
                                   "Content-Length: 51\r\n"
                                   "Connection: close\r\n"
                                   "\r\n"
                                   R"({"ok":false,"error":"too many connections at once"})";

} // namespace

HttpServer::HttpServer(net::io_context &io, int port, const Limits &limits, Hub &hub, Router router)
    : acceptor_(io),
      retry_(io), context_{limits, hub, std::move(router), Connections(limits.connections)}
{
    static_assert(kBusy.size() - kBusy.find("\r\n\r\n") - 4 == 51);
    const tcp::endpoint at(net::ip::make_address_v4("127.0.0.1"),
                           static_cast<unsigned short>(port));
    acceptor_.open(at.protocol());
    // Lets a restarted server take the port while the last one's closed
    // connections linger; Linux still refuses a port another socket listens
    // on. SO_REUSEPORT, which would share it, is never set.
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    boost::system::error_code ec;
    acceptor_.bind(at, ec);
    if (ec == net::error::address_in_use)
        throw std::runtime_error("port " + std::to_string(port) +
                                 " on 127.0.0.1 is in use by another program");
    if (ec)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 ec.message());
    acceptor_.listen(net::socket_base::max_listen_connections);
}

void HttpServer::stop()
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    context_.connections.close_all();
}

void HttpServer::accept()
{
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        on_accept(ec, std::move(socket));
    });
}

void HttpServer::on_accept(boost::system::error_code ec, tcp::socket socket)
{
    if (ec == net::error::operation_aborted || !acceptor_.is_open())
        return;
    if (ec) {
        // Out of descriptors, most likely: the backlog waits meanwhile.
        std::fprintf(stderr, "panel-web: accepting a connection: %s\n", ec.message().c_str());
        retry_.expires_after(100ms);
        retry_.async_wait([this](boost::system::error_code wait_ec) {
            if (!wait_ec)
                accept();
        });
        return;
    }
    if (context_.connections.make_room()) {
        std::make_shared<HttpSession>(std::move(socket), context_)->start();
    } else {
        boost::system::error_code ignored;
        socket.non_blocking(true, ignored);
        socket.write_some(net::buffer(kBusy), ignored);
        socket.close(ignored);
    }
    accept();
}

} // namespace panel::web

// One HTTP connection, on the server's event loop: reads a request's
// header and then its body, each within its time limit, refuses what is
// not plain HTTP/1.1, answers through the router, and either waits for the
// next request or hands the connection over to an event stream.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "connections.hpp"
#include "http_types.hpp"
#include "hub.hpp"
#include "limits.hpp"

namespace panel::web {

struct ServerContext {
    Limits limits;
    Hub &hub;
    Router router;
    Connections connections;
};

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(boost::asio::ip::tcp::socket socket, ServerContext &context);

    void start() { read_header(); }
    void close() override;

private:
    void read_header();
    void on_header(boost::beast::error_code ec);
    void on_request();
    void on_error(boost::beast::error_code ec);
    void answer(Response response, bool then_close);
    void open_stream();
    void linger();
    void drain();

    boost::beast::tcp_stream stream_;
    ServerContext &context_;
    boost::beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<Response> response_;
    char scratch_[512]{};
};

// Why a request's header is refused though the parser took it: a second
// Host or Content-Length, or a length that is not plain digits.
std::optional<std::string> header_fault(const Request &request);

} // namespace panel::web

/*
 * Runs one HTTP connection as a chain of asynchronous steps: read_header, on_header, on_request,
 * answer, then back to read_header, on to linger, or over to an EventStream. Every pending
 * operation's handler holds a shared_ptr to the session, which therefore lives until the last
 * handler is gone. The parser, buffer and response are members because operations still use them
 * after the method that started them has returned.
 */
#include "http_session.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "event_stream.hpp"

namespace panel::web {

namespace beast = boost::beast;
namespace net = boost::asio;
using namespace std::chrono_literals;

namespace {

// How long a refused client may go on sending before the connection is
// closed under it (so it reads the refusal rather than a reset).
constexpr auto kLinger = 2s;

bool digits(beast::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

Response json_answer(http::status status, const nlohmann::json &body)
{
    Response response{status, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = body.dump();
    return response;
}

Response refusal(http::status status, const std::string &why)
{
    return json_answer(status, {{"ok", false}, {"error", why}});
}

std::optional<std::string> header_fault(const Request &request)
{
    if (request.count(http::field::host) > 1)
        return "a request names one Host";
    const auto lengths = request.equal_range(http::field::content_length);
    const auto count = std::distance(lengths.first, lengths.second);
    if (count > 1)
        return "a request has at most one Content-Length";
    // The value must be digits alone, so "+5", "5, 5" and an empty value are refused here.
    if (count == 1 && !digits(lengths.first->value()))
        return "Content-Length is a number in digits";
    return std::nullopt;
}

HttpSession::HttpSession(net::ip::tcp::socket socket, ServerContext &context)
    : Connection(context.connections), stream_(std::move(socket)), context_(context)
{
}

void HttpSession::close()
{
    beast::error_code ignored;
    // Closing makes pending operations complete with an error; their handlers then release the
    // references that keep the session alive.
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
}

void HttpSession::read_header()
{
    // A parser serves a single message, so each request gets a new one. buffer_ is kept, since it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(context_.limits.header_size));
    parser_->body_limit(context_.limits.body_size);
    // make_room may close this session from here until on_header clears the flag; one reading a
    // body or sending an answer is not a candidate.
    waiting = true;
    waiting_since = std::chrono::steady_clock::now();
    stream_.expires_after(context_.limits.header_time);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void HttpSession::on_header(beast::error_code ec)
{
    waiting = false;
    if (ec)
        return on_error(ec);
    // Checked before the body is read, so a refused request costs no body; the connection closes
    // because unread body bytes could otherwise be taken for the next request.
    if (auto why = header_fault(parser_->get()))
        return answer(refusal(http::status::bad_request, *why), true);
    // A request without a body is complete once its header is parsed.
    if (parser_->is_done())
        return on_request();
    stream_.expires_after(context_.limits.body_time);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (ec)
                             return self->on_error(ec);
                         self->on_request();
                     });
}

void HttpSession::on_error(beast::error_code ec)
{
    if (ec == http::error::header_limit)
        return answer(refusal(http::status::request_header_fields_too_large,
                              "the request's header is larger than " +
                                  std::to_string(context_.limits.header_size) + " bytes"),
                      true);
    if (ec == http::error::body_limit)
        return answer(refusal(http::status::payload_too_large,
                              "the request's body is larger than " +
                                  std::to_string(context_.limits.body_size) + " bytes"),
                      true);
    // The parser's own faults; the rest (the client went, a time limit ran
    // out, the server is stopping) end the connection without an answer.
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
        return answer(refusal(http::status::bad_request,
                              "the request is not well-formed HTTP/1.1: " + ec.message()),
                      true);
    close();
}

void HttpSession::on_request()
{
    const Request &request = parser_->get();
    Reply reply = context_.router(request);
    if (std::holds_alternative<OpenStream>(reply))
        return open_stream();
    Response response = std::move(std::get<Response>(reply));
    const bool head = request.method() == http::verb::head;
    const bool then_close = !request.keep_alive();
    // A HEAD answer carries the length the body would have had but not the body: 120 bytes of JSON
    // give Content-Length 120 and nothing after the header.
    if (head) {
        const auto size = response.body().size();
        response.body().clear();
        response.content_length(size);
    }
    answer(std::move(response), then_close);
}

void HttpSession::answer(Response response, bool then_close)
{
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(!then_close);
    // The HEAD case has set its length already; prepare_payload would recompute it from the
    // emptied body as 0.
    if (!response.has_content_length())
        response.prepare_payload();
    // async_write keeps a reference to the message, so it must stay in place until the handler
    // resets it.
    response_ = std::move(response);
    stream_.expires_after(context_.limits.send_time);
    http::async_write(stream_, *response_,
                      [self = shared_from_this(), then_close](beast::error_code ec, std::size_t) {
                          self->response_.reset();
                          if (ec)
                              return self->close();
                          if (then_close)
                              return self->linger();
                          self->read_header();
                      });
}

void HttpSession::linger()
{
    beast::error_code ignored;
    // Ends the sending side alone: the client sees the answer finish while its remaining bytes are
    // still read.
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    // Set once for the whole drain, not per read, so a client that keeps sending cannot extend it.
    stream_.expires_after(kLinger);
    drain();
}

void HttpSession::drain()
{
    stream_.async_read_some(net::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec)
                                    return self->close();
                                self->drain();
                            });
}

void HttpSession::open_stream()
{
    // Tested before the socket is released, while this session can still send the refusal and keep
    // the connection for further requests.
    if (context_.hub.full())
        return answer(refusal(http::status::service_unavailable,
                              "too many pages open (at most " +
                                  std::to_string(context_.hub.max_streams()) + ")"),
                      false);
    // The session's deadline must not carry over; the stream runs its own timers on the socket.
    stream_.expires_never();
    // The stream registers as a connection of its own, so both count until the running handler
    // lets go of this session.
    auto stream = std::make_shared<EventStream>(stream_.release_socket(), context_.hub,
                                                context_.connections, context_.limits);
    stream->start();
}

} // namespace panel::web

#include "event_stream.hpp"

#include <chrono>

namespace panel::web {

namespace net = boost::asio;
using namespace std::chrono_literals;

namespace {

// A comment line now and then keeps the stream open through anything that
// ends quiet connections, and lets the page see that the server is there.
constexpr auto kKeepAlive = 15s;
// The kernel's own buffer for a stream stays small, so that what a client
// does not read piles up where the queue limit sees it.
constexpr int kSocketBuffer = 64 * 1024;

constexpr const char *kHeader = "HTTP/1.1 200 OK\r\n"
                                "Content-Type: text/event-stream\r\n"
                                "Cache-Control: no-store\r\n"
                                "X-Content-Type-Options: nosniff\r\n"
                                "Connection: close\r\n"
                                "\r\n";

} // namespace

EventStream::EventStream(net::ip::tcp::socket socket, Hub &hub, Connections &connections,
                         const Limits &limits)
    : Connection(connections), socket_(std::move(socket)), hub_(hub), limits_(limits),
      send_deadline_(socket_.get_executor()), idle_(socket_.get_executor())
{
}

void EventStream::start()
{
    boost::system::error_code ignored;
    socket_.set_option(net::socket_base::send_buffer_size(kSocketBuffer), ignored);
    queued_ = kHeader + hub_.greeting();
    hub_.join(shared_from_this());
    write_next();
    watch_peer();
    keep_alive();
}

void EventStream::deliver(const std::string &event)
{
    if (closed_ || finishing_)
        return;
    if (queued_.size() + event.size() > limits_.stream_queue) {
        // The page will see the stream end, come back and learn from the
        // record numbers what it missed.
        close();
        return;
    }
    queued_ += event;
    if (writing_.empty())
        write_next();
}

void EventStream::finish()
{
    finishing_ = true;
    if (writing_.empty() && queued_.empty())
        close();
}

void EventStream::close()
{
    if (closed_)
        return;
    closed_ = true;
    hub_.leave(this);
    boost::system::error_code ignored;
    socket_.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    send_deadline_.cancel();
    idle_.cancel();
}

void EventStream::write_next()
{
    if (closed_ || queued_.empty())
        return;
    writing_.swap(queued_);
    send_deadline_.expires_after(limits_.send_time);
    send_deadline_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (!ec)
            self->close();
    });
    net::async_write(socket_, net::buffer(writing_),
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                         self->send_deadline_.cancel();
                         self->writing_.clear();
                         if (ec)
                             return self->close();
                         if (self->queued_.empty() && self->finishing_)
                             return self->close();
                         self->write_next();
                     });
}

// The client sends nothing after its request; a read completes only when it
// closes (or misbehaves), and either ends the stream.
void EventStream::watch_peer()
{
    socket_.async_read_some(net::buffer(scratch_),
                            [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                                if (ec)
                                    return self->close();
                                self->watch_peer();
                            });
}

void EventStream::keep_alive()
{
    idle_.expires_after(kKeepAlive);
    idle_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
        if (ec || self->closed_)
            return;
        if (self->writing_.empty() && self->queued_.empty())
            self->deliver(": keep-alive\n\n");
        self->keep_alive();
    });
}

} // namespace panel::web

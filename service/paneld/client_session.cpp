#include "client_session.hpp"

#include <algorithm>
#include <vector>

#include "logger.hpp"

namespace paneld {

ClientSession::ClientSession(Socket socket, unsigned id, RequestHandler &handler,
                             std::size_t max_line, std::size_t max_queued, ClosedFn closed)
    : socket_(std::move(socket)), id_(id), handler_(handler), reader_(max_line),
      max_line_(max_line), max_queued_(max_queued), closed_(std::move(closed))
{
}

void ClientSession::start()
{
    // Writes never block: what the socket does not take waits in queue_.
    std::error_code error;
    socket_.non_blocking(true, error);
    if (error) {
        Logger::warning("client " + std::to_string(id_) + ": " + error.message() +
                        "; disconnected");
        close();
        return;
    }
    read_more();
}

void ClientSession::read_more()
{
    socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](
                                                       std::error_code error, std::size_t size) {
        if (self->closed_already_)
            return;
        if (error) {
            // End of file or a reset: a line cut off in the middle is dropped
            // with the client.
            self->close();
            return;
        }
        // The replies to the requests of one read leave together.
        self->holding_replies_ = true;
        for (const Line &line : self->reader_.feed(std::string_view(self->buffer_.data(), size))) {
            auto outcome = self->handler_.handle(line, self->max_line_);
            if (outcome.action == RequestHandler::Action::subscribe)
                self->subscribed_ = true;
            else if (outcome.action == RequestHandler::Action::unsubscribe)
                self->subscribed_ = false;
            self->send(outcome.reply);
            if (self->closed_already_)
                return;
        }
        self->holding_replies_ = false;
        self->flush();
        if (self->closed_already_)
            return;
        self->read_more();
    });
}

void ClientSession::send(const std::string &line)
{
    if (closed_already_)
        return;
    if (queue_.size() >= max_queued_) {
        Logger::warning("client " + std::to_string(id_) + " does not read what it is sent (" +
                        std::to_string(queue_.size()) + " lines waiting); disconnected");
        close();
        return;
    }
    queue_.push_back(line + "\n");
    // Replies held for one write still leave before they could reach the
    // bound: a client that reads is never let go for sending many requests.
    const bool hold =
        holding_replies_ && queue_.size() < std::min(max_lines_per_write, max_queued_);
    if (!hold)
        flush();
}

void ClientSession::flush()
{
    if (waiting_for_space_)
        return; // the wait's handler writes
    while (!queue_.empty()) {
        gather_.clear();
        for (const std::string &pending : queue_) {
            if (gather_.size() == max_lines_per_write)
                break;
            gather_.push_back(asio::buffer(pending));
        }
        gather_.front() += written_;

        std::error_code error;
        std::size_t size = socket_.write_some(gather_, error);
        if (error == asio::error::would_block || error == asio::error::try_again) {
            waiting_for_space_ = true;
            socket_.async_wait(Socket::wait_write,
                               [self = shared_from_this()](std::error_code wait_error) {
                                   self->waiting_for_space_ = false;
                                   if (self->closed_already_)
                                       return;
                                   if (wait_error) {
                                       self->close();
                                       return;
                                   }
                                   self->flush();
                               });
            return;
        }
        if (error) {
            // The client went away (EPIPE, a reset): the read side sees it too.
            close();
            return;
        }
        size += written_;
        while (!queue_.empty() && size >= queue_.front().size()) {
            size -= queue_.front().size();
            queue_.pop_front();
        }
        written_ = size;
    }
}

void ClientSession::close()
{
    if (closed_already_)
        return;
    closed_already_ = true;
    std::error_code ignored;
    socket_.shutdown(Socket::shutdown_both, ignored);
    socket_.close(ignored);
    queue_.clear();
    written_ = 0;
    if (closed_)
        closed_(*this);
}

} // namespace paneld

#include "client_session.hpp"

#include "logger.hpp"

namespace paneld {

ClientSession::ClientSession(Socket socket, unsigned id, RequestHandler &handler,
                             std::size_t max_line, std::size_t max_queued, ClosedFn closed)
    : socket_(std::move(socket)), id_(id), handler_(handler), reader_(max_line),
      max_line_(max_line), max_queued_(max_queued), closed_(std::move(closed))
{
}

void ClientSession::start() { read_more(); }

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
    if (!writing_)
        write_next();
}

void ClientSession::write_next()
{
    if (queue_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    asio::async_write(socket_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](std::error_code error, std::size_t) {
                          if (self->closed_already_)
                              return;
                          if (error) {
                              self->close();
                              return;
                          }
                          self->queue_.pop_front();
                          self->write_next();
                      });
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
    if (closed_)
        closed_(*this);
}

} // namespace paneld

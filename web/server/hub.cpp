/*
 * Turns each published message into text once and copies it into a bounded queue per stream, where
 * that stream's reader waits for it. The hub also keeps the latest texts to prime new streams.
 * Locks are taken hub first, then stream, and a stream never calls back into the hub.
 */
#include "hub.hpp"

#include <algorithm>

namespace panel::web {

std::optional<std::string> Subscription::next(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); });
    // Closing wins over waiting messages: whatever is still queued is not delivered.
    if (closed_ || queue_.empty())
        return std::nullopt;
    std::string message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

bool Subscription::closed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

void Subscription::push(const std::string &message)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        // With a limit of 256, the 257th unread message closes the stream and drops all 256.
        if (queue_.size() >= max_queued_) {
            closed_ = true;
            queue_.clear();
        } else {
            queue_.push_back(message);
        }
    }
    ready_.notify_all();
}

void Subscription::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

void Hub::publish(const nlohmann::json &message)
{
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string type = message.value("t", "");
    std::lock_guard lock(mutex_);
    if (type == "board")
        board_ = text;
    else if (type == "status" || type == "hello")
        status_ = text;
    else if (type == "frame")
        frame_ = text;
    else if (type == "key") {
        keys_.push_back(text);
        if (keys_.size() > kRecentKeys)
            keys_.pop_front();
    }
    for (const auto &stream : streams_)
        stream->push(text);
}

// Takes no lock: the caller must already hold mutex_, which is not recursive.
std::vector<std::string> Hub::snapshot() const
{
    std::vector<std::string> messages;
    for (const auto *item : {&board_, &status_, &frame_})
        if (*item)
            messages.push_back(**item);
    messages.insert(messages.end(), keys_.begin(), keys_.end());
    return messages;
}

std::shared_ptr<Subscription> Hub::subscribe()
{
    std::lock_guard lock(mutex_);
    // Streams that closed on overflow give up their slots before the count.
    std::erase_if(streams_, [](const auto &s) { return s->closed(); });
    if (streams_.size() >= max_streams_)
        return nullptr;
    auto stream = std::make_shared<Subscription>(max_queued_);
    // Up to 3 + 32 = 35 messages, so a max_queued_ below 35 could close the stream here. The lock,
    // held until the stream is listed, keeps a publish from falling in between.
    for (const auto &message : snapshot())
        stream->push(message);
    streams_.push_back(stream);
    return stream;
}

void Hub::unsubscribe(const std::shared_ptr<Subscription> &subscription)
{
    std::lock_guard lock(mutex_);
    subscription->close();
    std::erase(streams_, subscription);
}

void Hub::close_all()
{
    std::lock_guard lock(mutex_);
    for (const auto &stream : streams_)
        stream->close();
    streams_.clear();
}

} // namespace panel::web

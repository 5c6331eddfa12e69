// Fans the agent's messages out to the page's event streams, and keeps what
// a page that connects later needs first: whether the board runs, the key
// source, the last frame and the latest key records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace panel::web {

// One event stream's queue. A stream that falls too far behind is closed
// rather than left to grow.
class Subscription {
public:
    explicit Subscription(std::size_t max_queued) : max_queued_(max_queued) {}
    // The next message; nullopt after the timeout (a keep-alive is due) or
    // once closed (then closed() is true).
    std::optional<std::string> next(std::chrono::milliseconds timeout);
    bool closed() const;

private:
    friend class Hub;
    void push(const std::string &message);
    void close();

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    std::size_t max_queued_;
    bool closed_ = false;
};

class Hub {
public:
    static constexpr std::size_t kRecentKeys = 32;

    Hub(std::size_t max_streams, std::size_t max_queued)
        : max_streams_(max_streams), max_queued_(max_queued)
    {
    }

    // A message of the agent, or one of the server's own ({"t":"board"}).
    void publish(const nlohmann::json &message);

    // A new stream, primed with the current state; nullptr when the streams
    // are all taken.
    std::shared_ptr<Subscription> subscribe();
    void unsubscribe(const std::shared_ptr<Subscription> &subscription);
    // Ends every stream (the server is stopping).
    void close_all();

private:
    std::vector<std::string> snapshot() const;

    mutable std::mutex mutex_;
    std::size_t max_streams_;
    std::size_t max_queued_;
    std::vector<std::shared_ptr<Subscription>> streams_;
    std::optional<std::string> board_, status_, frame_;
    std::deque<std::string> keys_;
};

} // namespace panel::web

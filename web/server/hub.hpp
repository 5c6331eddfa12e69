// Fans the agent's messages out to the page's event streams, and keeps what
// a page that connects later needs first: whether the board runs, the key
// source, the last frame and the latest key records. Used from the server's
// one thread only.
//
// Every key record gets a number, counted from 1 by this server (its
// "instance" names the count); a stream starts with
//   {"t":"stream","instance":"...","from":N,"streams":M}
// where N is the number of the first record that follows (or of the next
// one, when none is kept), so a page that connects again can tell the
// records it has from new ones and count those it missed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace panel::web {

// One open stream, as the hub sees it.
class EventSink {
public:
    virtual ~EventSink() = default;
    // One event, as it goes on the wire ("data: ...\n\n").
    virtual void deliver(const std::string &event) = 0;
    // The server is stopping: end once what is queued is sent.
    virtual void finish() = 0;
};

class Hub {
public:
    static constexpr std::size_t kRecentKeys = 32;

    Hub(std::size_t max_streams, std::string instance);

    // A message of the agent, or one of the server's own ({"t":"board"}).
    void publish(nlohmann::json message);

    bool full() const { return sinks_.size() >= max_streams_; }
    std::size_t max_streams() const { return max_streams_; }
    // What a new stream sends first: the stream's own message and the
    // current state. join() then adds the sink (false when full).
    std::string greeting() const;
    bool join(const std::shared_ptr<EventSink> &sink);
    void leave(const EventSink *sink);
    // Asks every stream to end.
    void finish_all();

    static std::string event(const std::string &data) { return "data: " + data + "\n\n"; }

private:
    std::size_t max_streams_;
    std::string instance_;
    std::vector<std::shared_ptr<EventSink>> sinks_;
    std::optional<std::string> board_, status_, frame_;
    std::deque<std::string> keys_;
    std::uint64_t next_key_ = 1;
};

} // namespace panel::web

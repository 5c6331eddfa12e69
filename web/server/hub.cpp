/*
 * Numbers key records, stores the latest state as ready-made event text and passes each message to
 * the joined sinks. A greeting replays that stored text, so a late page starts from the current
 * state.
 */
#include "hub.hpp"

#include <algorithm>

namespace panel::web {

using json = nlohmann::json;

Hub::Hub(std::size_t max_streams, std::string instance)
    : max_streams_(max_streams), instance_(std::move(instance))
{
}

void Hub::publish(json message)
{
    const std::string type = message.value("t", "");
    if (type == "key")
        message["n"] = next_key_++;
    // Invalid UTF-8 in a message is replaced; the default handler would throw.
    const std::string text = event(message.dump(-1, ' ', false, json::error_handler_t::replace));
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
    // A sink may leave while it is handed the message.
    const auto sinks = sinks_;
    for (const auto &sink : sinks)
        sink->deliver(text);
}

std::string Hub::greeting() const
{
    // After 40 key records next_key_ is 41 and 32 are kept, so "from" is 9, the oldest one
    // replayed.
    const json hello = {{"t", "stream"},
                        {"instance", instance_},
                        {"from", next_key_ - keys_.size()},
                        {"streams", max_streams_}};
    std::string text = event(hello.dump());
    for (const auto *item : {&board_, &status_, &frame_})
        if (*item)
            text += **item;
    for (const auto &key : keys_)
        text += key;
    return text;
}

bool Hub::join(const std::shared_ptr<EventSink> &sink)
{
    if (full())
        return false;
    sinks_.push_back(sink);
    return true;
}

void Hub::leave(const EventSink *sink)
{
    std::erase_if(sinks_, [sink](const auto &s) { return s.get() == sink; });
}

void Hub::finish_all()
{
    // A sink with nothing left to send leaves during finish(), which would invalidate iteration
    // over sinks_ itself.
    const auto sinks = sinks_;
    for (const auto &sink : sinks)
        sink->finish();
}

} // namespace panel::web

/*
 * Carries out each panel operation as one JSON request to the service and reads the result from
 * its reply. The requests built here go through call, which turns a refusal or an unreadable reply
 * into ServiceError, so the methods handle only replies marked ok. Key records come as events on
 * the same connection, once a subscription is made.
 */
#include "panel/client/service_panel.hpp"

#include <nlohmann/json.hpp>

#include "panel/client/service_error.hpp"

namespace panel::client {
namespace {

using nlohmann::json;

// The reply to @line, or ServiceError with the service's message.
json call(ServiceConnection &connection, const json &request)
{
    std::string line = connection.request(request.dump());
    json reply = json::parse(line, nullptr, false);
    // Text that is not JSON parses to a discarded value, fails the object test and is reported
    // here with the line itself.
    if (!reply.is_object() || !reply.contains("ok"))
        throw ServiceError("the service's reply is not understood: " + line);
    if (!reply["ok"].get<bool>())
        throw ServiceError(reply.value("error", std::string("the request failed")));
    return reply;
}

} // namespace

ServicePanel::ServicePanel(const std::string &socket_path) : connection_(socket_path) {}

std::uint64_t ServicePanel::read_image()
{
    return call(connection_, {{"request", "get"}}).at("image").get<std::uint64_t>();
}

std::uint64_t ServicePanel::write_image(std::uint64_t image)
{
    return call(connection_, {{"request", "set"}, {"image", image}})
        .at("image")
        .get<std::uint64_t>();
}

std::uint64_t ServicePanel::set_bits(std::uint64_t mask)
{
    // Only the mask is sent, and the reply brings the image, so no read comes first as it does in
    // DirectPanel.
    return call(connection_, {{"request", "set_bits"}, {"mask", mask}})
        .at("image")
        .get<std::uint64_t>();
}

std::uint64_t ServicePanel::clear_bits(std::uint64_t mask)
{
    return call(connection_, {{"request", "clear_bits"}, {"mask", mask}})
        .at("image")
        .get<std::uint64_t>();
}

std::uint64_t ServicePanel::toggle_bits(std::uint64_t mask)
{
    return call(connection_, {{"request", "toggle_bits"}, {"mask", mask}})
        .at("image")
        .get<std::uint64_t>();
}

void ServicePanel::set_color(unsigned key, unsigned colour)
{
    // No range check is made here; a refused value comes back as ServiceError from call.
    call(connection_, {{"request", "color"}, {"key", key}, {"color", colour}});
}

void ServicePanel::set_brightness(unsigned level)
{
    call(connection_, {{"request", "brightness"}, {"level", level}});
}

std::optional<KeyRecord> ServicePanel::next_key(std::chrono::milliseconds timeout)
{
    if (!subscribed_) {
        call(connection_, {{"request", "subscribe"}});
        // Set only after the reply is ok, so a failed subscribe is tried again on the next call.
        subscribed_ = true;
    }
    auto line = connection_.next_event(timeout);
    if (!line)
        return std::nullopt;
    json event = json::parse(*line, nullptr, false);
    // value() needs an object, and next_event has already made sure of that.
    auto code = event.value("code", std::string());
    if (code.size() != 1 || !event.contains("value"))
        throw ServiceError("an event that is not understood: " + *line);
    // The one character of the code becomes the code byte: "A" with value 1 gives {65, 1}.
    return KeyRecord{static_cast<std::uint8_t>(code[0]), event["value"].get<std::uint8_t>()};
}

Status ServicePanel::status()
{
    json reply = call(connection_, {{"request", "status"}});
    Status status;
    // Fields absent from the reply take the default given beside each name.
    status.keypad_node = reply.value("keypad_node", std::string());
    status.shift_register_node = reply.value("shift_register_node", std::string());
    status.input_device = reply.value("input_device", std::string());
    status.records = reply.value("records", std::uint64_t{0});
    status.clients = reply.value("clients", 0u);
    status.subscribers = reply.value("subscribers", 0u);
    status.uptime_s = reply.value("uptime_s", 0.0);
    return status;
}

} // namespace panel::client

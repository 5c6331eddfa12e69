#include "panel/client/service_panel.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "panel/client/service_error.hpp"

namespace panel::client {
namespace {

using nlohmann::json;

// One line from the service, parsed; every read of a field checks its type
// and range and throws ServiceError naming the field and the line, so no
// exception of the JSON library and no truncated value reaches the caller.
class Message {
public:
    explicit Message(std::string line)
        : line_(std::move(line)), body_(json::parse(line_, nullptr, false))
    {
    }

    bool is_object() const { return body_.is_object(); }
    bool has(const char *name) const { return is_object() && body_.contains(name); }

    std::uint64_t whole(const char *name, std::uint64_t max) const
    {
        const json *field = find(name);
        if (field == nullptr || !field->is_number_unsigned() || field->get<std::uint64_t>() > max)
            fail(name, "a whole number from 0 to " + std::to_string(max));
        return field->get<std::uint64_t>();
    }

    std::string text(const char *name) const
    {
        const json *field = find(name);
        if (field == nullptr || !field->is_string())
            fail(name, "a string");
        return field->get<std::string>();
    }

    double seconds(const char *name) const
    {
        const json *field = find(name);
        if (field == nullptr || !field->is_number() || !std::isfinite(field->get<double>()) ||
            field->get<double>() < 0)
            fail(name, "a number of seconds, 0 or more");
        return field->get<double>();
    }

    bool flag(const char *name) const
    {
        const json *field = find(name);
        if (field == nullptr || !field->is_boolean())
            fail(name, "true or false");
        return field->get<bool>();
    }

    const std::string &line() const { return line_; }

private:
    const json *find(const char *name) const
    {
        if (!is_object())
            return nullptr;
        auto it = body_.find(name);
        return it == body_.end() ? nullptr : &*it;
    }

    [[noreturn]] void fail(const char *name, const std::string &what) const
    {
        throw ServiceError(std::string("the service sent a line whose \"") + name + "\" is not " +
                           what + ": " + line_);
    }

    std::string line_;
    json body_;
};

// The reply to @request, or ServiceError with the service's message.
Message call(ServiceConnection &connection, const json &request)
{
    Message reply(connection.request(request.dump()));
    if (!reply.flag("ok")) {
        throw ServiceError(reply.has("error") ? reply.text("error")
                                              : "the request failed: " + reply.line());
    }
    return reply;
}

constexpr std::uint64_t any_image = std::numeric_limits<std::uint64_t>::max();

} // namespace

ServicePanel::ServicePanel(const std::string &socket_path) : connection_(socket_path) {}

std::uint64_t ServicePanel::read_image()
{
    return call(connection_, {{"request", "get"}}).whole("image", any_image);
}

std::uint64_t ServicePanel::write_image(std::uint64_t image)
{
    return call(connection_, {{"request", "set"}, {"image", image}}).whole("image", any_image);
}

std::uint64_t ServicePanel::set_bits(std::uint64_t mask)
{
    return call(connection_, {{"request", "set_bits"}, {"mask", mask}}).whole("image", any_image);
}

std::uint64_t ServicePanel::clear_bits(std::uint64_t mask)
{
    return call(connection_, {{"request", "clear_bits"}, {"mask", mask}}).whole("image", any_image);
}

std::uint64_t ServicePanel::toggle_bits(std::uint64_t mask)
{
    return call(connection_, {{"request", "toggle_bits"}, {"mask", mask}})
        .whole("image", any_image);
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
        subscribed_ = true;
    }
    auto line = connection_.next_event(timeout);
    if (!line)
        return std::nullopt;
    const Message event(std::move(*line));
    const std::string code = event.text("code");
    if (code.size() != 1)
        throw ServiceError("the service sent a key event whose \"code\" is not one letter: " +
                           event.line());
    return KeyRecord{static_cast<std::uint8_t>(code[0]),
                     static_cast<std::uint8_t>(event.whole("value", 255))};
}

Status ServicePanel::status()
{
    const Message reply = call(connection_, {{"request", "status"}});
    constexpr std::uint64_t any_count = std::numeric_limits<unsigned>::max();
    Status status;
    status.keypad_node = reply.text("keypad_node");
    status.shift_register_node = reply.text("shift_register_node");
    status.input_device = reply.text("input_device");
    status.records = reply.whole("records", any_image);
    status.clients = static_cast<unsigned>(reply.whole("clients", any_count));
    status.subscribers = static_cast<unsigned>(reply.whole("subscribers", any_count));
    status.uptime_s = reply.seconds("uptime_s");
    return status;
}

} // namespace panel::client

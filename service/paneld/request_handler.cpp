#include "request_handler.hpp"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <system_error>

#include "panel/client/panel.hpp"
#include "panel/client/protocol_text.hpp"

namespace paneld {
namespace {

using json = nlohmann::ordered_json;
using panel::client::Panel;

// A request that cannot be carried out; its text goes to the client.
struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fields a request may carry besides "request" and "id".
void only_fields(const json &request, const std::string &name,
                 std::initializer_list<const char *> allowed)
{
    for (const auto &[key, value] : request.items()) {
        if (key == "request" || key == "id")
            continue;
        bool known = false;
        for (const char *field : allowed)
            known = known || key == field;
        if (!known) {
            std::string what = "unknown field \"";
            what += key;
            what += "\" in ";
            what += name;
            throw BadRequest(what);
        }
    }
}

// Returns a reference into @request, so it is valid only as long as the request is.
const json &field(const json &request, const char *name)
{
    auto it = request.find(name);
    if (it == request.end())
        throw BadRequest(std::string("missing \"") + name + "\"");
    return *it;
}

// A whole number from 0 to @max: a JSON integer, or a string in decimal or
// with 0x in hexadecimal (for 64-bit values that a reader's doubles would
// round).
std::uint64_t number(const json &value, const char *name, std::uint64_t max)
{
    std::uint64_t n = 0;
    const std::string range = " (0 to " + std::to_string(max) + ")";
    if (value.is_number_unsigned()) {
        n = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        // The parser stores whole numbers from 0 up as unsigned, so it is a negative one that ends
        // here, such as -1.
        throw BadRequest(std::string(name) + " " + value.dump() + " is out of range" + range);
    } else if (value.is_string()) {
        std::string_view text = value.get_ref<const std::string &>();
        int base = 10;
        if (text.starts_with("0x") || text.starts_with("0X")) {
            base = 16;
            text.remove_prefix(2);
        }
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n, base);
        // All of the text must be digits: "12a" stops early, "0x" leaves nothing to read, and a
        // sign or a space is not accepted. On overflow from_chars still moves past all the digits,
        // so a string of twenty nines passes this test and is reported as out of range below, not
        // as a malformed number.
        if (text.empty() || end != text.data() + text.size() ||
            (ec != std::errc{} && ec != std::errc::result_out_of_range))
            throw BadRequest(std::string("\"") + name + "\" must be a whole number, not " +
                             value.dump());
        if (ec == std::errc::result_out_of_range)
            throw BadRequest(std::string(name) + " " + value.dump() + " is out of range" + range);
    } else {
        // Fractions, booleans, null, arrays and objects end here; 1.0 is refused too, as the
        // parser stores it as a floating-point number.
        throw BadRequest(std::string("\"") + name + "\" must be a whole number, not " +
                         value.dump());
    }
    if (n > max)
        throw BadRequest(std::string(name) + " " + std::to_string(n) + " is out of range" + range);
    return n;
}

// "bit": N (0 to 63) or "mask": M, exactly one of them.
std::uint64_t mask_of(const json &request, const std::string &name)
{
    only_fields(request, name, {"bit", "mask"});
    const bool has_bit = request.contains("bit");
    // Equal means both are present or both are missing; either way the request is refused.
    if (has_bit == request.contains("mask"))
        throw BadRequest(name + R"( takes "bit" or "mask", one of them)");
    // The limit of 63 keeps the shift defined for 64 bits; bit 8 gives 0x100. The request is
    // const, so its [] may only be used for a field known to exist, which the test above ensures.
    if (has_bit)
        return std::uint64_t{1} << number(request["bit"], "bit", 63);
    return number(request["mask"], "mask", UINT64_MAX);
}

json image_reply(std::uint64_t image)
{
    return {{"image", image}, {"hex", panel::client::image_text(image)}};
}

} // namespace

RequestHandler::RequestHandler(panel::nodes::KeypadNode &keypad,
                               panel::nodes::ShiftRegisterNode &shift_register, StatusFn status)
    : keypad_(keypad), shift_register_(shift_register), status_(std::move(status))
{
}

RequestHandler::Outcome RequestHandler::handle(const Line &line, std::size_t max_line)
{
    // Starts as a failure and becomes ok only once the request has been carried out, so the
    // handlers below need only add the error text.
    json reply = {{"ok", false}};
    Outcome outcome;
    json request;
    try {
        if (line.too_long)
            throw BadRequest("line longer than " + std::to_string(max_line) + " bytes");
        try {
            request = json::parse(line.text);
        } catch (const json::exception &error) {
            // "[json.exception.parse_error.101] parse error at ..." without its
            // tag; a number too large for any type (1e999) is also a bad line,
            // reported by the parser as out of range.
            std::string what = error.what();
            // Skips the two characters of "] " as well, so the message begins with the parser's
            // own words.
            auto tag = what.find("] ");
            throw BadRequest("bad JSON: " +
                             (tag == std::string::npos ? what : what.substr(tag + 2)));
        }
        if (!request.is_object())
            throw BadRequest(R"(a request is a JSON object, e.g. {"request":"status"})");
        // Copied before the other checks, so that their errors carry the id too. A line that does
        // not parse, or is not an object, gets a reply without one.
        if (request.contains("id"))
            reply["id"] = request["id"];
        const json &name_field = field(request, "request");
        if (!name_field.is_string())
            throw BadRequest("\"request\" must be a string");
        const std::string name = name_field.get<std::string>();
        reply["request"] = name;

        // Stays null for requests with nothing to report (subscribe, unsubscribe, color,
        // brightness); the copy loop at the end then runs zero times.
        json result;
        if (name == "status") {
            only_fields(request, name, {});
            result = status_();
        } else if (name == "subscribe" || name == "unsubscribe") {
            only_fields(request, name, {});
            // Set only after the field check, so a refused request leaves the action at none.
            outcome.action = name == "subscribe" ? Action::subscribe : Action::unsubscribe;
        } else if (name == "get") {
            only_fields(request, name, {});
            result = image_reply(shift_register_.read_image());
        } else if (name == "set") {
            only_fields(request, name, {"image"});
            // The value is checked in full before the write. The reply is then built from a fresh
            // read, so it shows what the node holds and not merely what was asked for.
            shift_register_.write_image(number(field(request, "image"), "image", UINT64_MAX));
            result = image_reply(shift_register_.read_image());
        } else if (name == "set_bits" || name == "clear_bits" || name == "toggle_bits") {
            const std::uint64_t mask = mask_of(request, name);
            std::uint64_t image = shift_register_.read_image();
            // With image 0x0c and mask 0x06, set gives 0x0e, clear 0x08 and toggle 0x0a. Bits
            // outside the mask keep their value.
            image = name == "set_bits"     ? image | mask
                    : name == "clear_bits" ? image & ~mask
                                           : image ^ mask;
            shift_register_.write_image(image);
            result = image_reply(shift_register_.read_image());
        } else if (name == "color") {
            only_fields(request, name, {"key", "color"});
            // Both values are checked before the node is called and before they are narrowed to 8
            // bits; unchecked, 256 would turn into 0 and pass for a valid key.
            auto key = number(field(request, "key"), "key", Panel::key_count - 1);
            auto colour = number(field(request, "color"), "color", Panel::colour_count - 1);
            keypad_.set_color(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(colour));
        } else if (name == "brightness") {
            only_fields(request, name, {"level"});
            auto level = number(field(request, "level"), "level", Panel::max_brightness);
            keypad_.set_brightness(static_cast<std::uint8_t>(level));
        } else {
            throw BadRequest("unknown request \"" + name +
                             "\" (status, subscribe, unsubscribe, get, set, set_bits, "
                             "clear_bits, toggle_bits, color, brightness)");
        }
        reply["ok"] = true;
        for (auto &[key, value] : result.items())
            reply[key] = value;
    } catch (const BadRequest &error) {
        reply["error"] = error.what();
    } catch (const std::system_error &error) {
        // A node refused: the client learns why, the service goes on.
        reply["error"] = error.what();
    }
    // An indent of -1 keeps the reply on one line. Bytes that are not valid UTF-8, which an error
    // text may contain, are replaced; the strict default would throw here, outside the try block.
    outcome.reply = reply.dump(-1, ' ', false, json::error_handler_t::replace);
    return outcome;
}

} // namespace paneld

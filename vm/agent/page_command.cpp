#include "page_command.hpp"

#include <cstdint>
#include <optional>

namespace panel::page {
namespace {

using json = nlohmann::json;

// The integer a JSON number stands for, when it is one from low to high.
// The parser keeps a number as unsigned, signed or floating point; each is
// compared in its own type, so 2^63 or 2^64-1 never wraps into range, and
// 1.0 or 1e2 is not taken for an integer.
std::optional<int> integer_in(const json &value, int low, int high)
{
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (high < 0 || n > static_cast<std::uint64_t>(high) ||
            (low > 0 && n < static_cast<std::uint64_t>(low)))
            return std::nullopt;
        return static_cast<int>(n);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < low || n > high)
            return std::nullopt;
        return static_cast<int>(n);
    }
    return std::nullopt;
}

const json *member(const json &object, const char *name)
{
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

std::variant<Command, std::string> check_command(std::string_view what, const json &request)
{
    if (!request.is_object())
        return std::string("the body must be a JSON object");
    if (what == "button") {
        const json *key = member(request, "key"), *down = member(request, "down");
        if (!key || !key->is_string() || (*key != "K" && *key != "A" && *key != "B") || !down ||
            !down->is_boolean())
            return std::string(R"(a button wants {"key": "K"|"A"|"B", "down": true|false})");
        return Command{Button{key->get<std::string>()[0], down->get<bool>()}};
    }
    if (what == "turn") {
        const json *encoder_field = member(request, "encoder"),
                   *steps_field = member(request, "steps");
        const auto encoder = encoder_field ? integer_in(*encoder_field, 0, 7) : std::nullopt;
        const auto steps =
            steps_field ? integer_in(*steps_field, -kMaxSteps, kMaxSteps) : std::nullopt;
        if (!encoder || !steps || *steps == 0)
            return std::string(R"(a turn wants {"encoder": 0..7, "steps": -32..32, not 0})");
        return Command{Turn{*encoder, *steps}};
    }
    return "unknown command \"" + std::string(what) + "\" (button, turn)";
}

json command_line(const Command &command)
{
    if (const auto *button = std::get_if<Button>(&command))
        return {{"do", "button"}, {"key", std::string(1, button->key)}, {"down", button->down}};
    const auto &turn = std::get<Turn>(command);
    return {{"do", "turn"}, {"encoder", turn.encoder}, {"steps", turn.steps}};
}

} // namespace panel::page

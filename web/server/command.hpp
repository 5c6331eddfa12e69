// The two commands of the page, from the JSON a request carries to the
// command the agent in the board takes.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace panel::web {

constexpr int kMaxSteps = 32;

// "button" or "turn" and the request's body: the agent's command, or why it
// is refused.
std::variant<nlohmann::json, std::string> command_of(std::string_view what, std::string_view body);

} // namespace panel::web

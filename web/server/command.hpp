// The two commands of the page, from the JSON a request carries to the
// command the agent in the board takes.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace panel::web {

// "button" or "turn" and the request's body: the agent's command, or why it
// is refused (the agent's own check, vm/agent/page_command.hpp).
std::variant<nlohmann::json, std::string> command_of(std::string_view what, std::string_view body);

} // namespace panel::web

// The panel page's two commands, as the page's server relays them to the
// board's agent and the agent carries them out, with the one check both
// apply:
//   {"do":"button","key":"K","down":true}   press (or release) K, A or B
//   {"do":"turn","encoder":3,"steps":-2}     detents; + turns phase A first
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace panel::page {

inline constexpr int kMaxSteps = 32;

struct Button {
    char key; // 'K', 'A' or 'B'
    bool down;
};

struct Turn {
    int encoder; // 0 to 7
    int steps;   // -kMaxSteps to kMaxSteps, not 0
};

using Command = std::variant<Button, Turn>;

// The command @what ("button" or "turn") with the fields of @request (a JSON
// object), or why it is refused.
std::variant<Command, std::string> check_command(std::string_view what,
                                                 const nlohmann::json &request);

// The agent's line for @command: {"do":"button",...} or {"do":"turn",...}.
nlohmann::json command_line(const Command &command);

} // namespace panel::page

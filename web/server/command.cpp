/*
 * Turns a request body into an agent command or a refusal text; malformed JSON reaches
 * check_command as a discarded value, without an exception.
 */
#include "command.hpp"

#include "page_command.hpp"

namespace panel::web {

std::variant<nlohmann::json, std::string> command_of(std::string_view what, std::string_view body)
{
    auto command = page::check_command(what, nlohmann::json::parse(body, nullptr, false));
    if (auto *why = std::get_if<std::string>(&command))
        return std::move(*why);
    return page::command_line(std::get<page::Command>(command));
}

} // namespace panel::web

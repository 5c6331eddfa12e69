// What the server answers: the page's three files, the event stream and
// the two commands, for requests that pass the checks of request_guard.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "http_types.hpp"

namespace panel::web {

struct PageFile {
    std::string body;
    std::string content_type;
};

// The page's files, read once: a request path is never turned into a file
// name. Throws std::runtime_error naming a file it cannot read.
std::map<std::string, PageFile> load_page(const std::string &root);

struct RouteContext {
    int port;
    std::map<std::string, PageFile> page;
    // Relays a command to the board; false when the board does not take it.
    std::function<bool(const nlohmann::json &)> send;
};

Reply route(const RouteContext &context, const Request &request);

} // namespace panel::web

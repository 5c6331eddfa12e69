// panel-web's command line.
#pragma once

#include <optional>
#include <string>

#include "limits.hpp"

namespace panel::web {

struct Settings {
    std::string agent;
    int port = 8765;
    std::string root = "web/page";
    std::optional<int> quit_after;
    int connect_timeout = 120;
    Limits limits;
};

// Exits with status 2 and the usage on a bad command line.
Settings parse_settings(int argc, char **argv);

} // namespace panel::web

// The service's settings: defaults, overridden by a TOML file.
//
//   poll_interval_ms = 5
//   wait_retry_ms = 1000
//   device_name = "Front panel"
//   [nodes]    keypad = "/dev/tormel_keypad", shift_register = "/dev/tch74hc595"
//   [socket]   path = "/run/panel/panel.sock", group = "panel", mode = 0o660,
//              max_line = 4096, max_queued_lines = 1024, max_clients = 256
//   [keys]     K = "KEY_PROG1", A = ..., B = ...
//   [encoders.N]  axis = "REL_DIAL"  or  keys = ["KEY_VOLUMEUP", "KEY_VOLUMEDOWN"];
//                 up = 3 or 4
// docs/service.md describes every setting.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "key_map.hpp"

namespace paneld {

// A file that cannot be used; what() is "FILE:LINE: what is wrong".
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Config {
    static constexpr const char *default_path = "/etc/panel/paneld.toml";

    std::chrono::milliseconds poll_interval{5};
    // How often --wait tries the nodes again.
    std::chrono::milliseconds wait_retry{1000};
    std::string device_name = "Front panel";
    std::string keypad_node = "/dev/tormel_keypad";
    std::string shift_register_node = "/dev/tch74hc595";
    std::string socket_path = "/run/panel/panel.sock";
    std::string socket_group; // empty: the service's own group
    mode_t socket_mode = 0660;
    std::size_t max_line = 4096;
    std::size_t max_queued_lines = 1024;
    // Connections served at once; one more is told so and closed.
    std::size_t max_clients = 256;
    KeyMap key_map;
};

// Settings from @text, named @source in errors. Throws ConfigError.
Config parse_config(std::string_view text, const std::string &source);

// Settings from the file at @path; the defaults when it does not exist and
// @optional is set. Throws ConfigError.
Config load_config(const std::string &path, bool optional);

} // namespace paneld

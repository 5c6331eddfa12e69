// The service's log: stderr, and syslog (facility daemon) when asked.
#pragma once

#include <string>

namespace paneld {

class Logger {
public:
    enum class Level { error, warning, info };

    static void use_syslog(bool on);
    static void log(Level level, const std::string &message);
    static void error(const std::string &message) { log(Level::error, message); }
    static void warning(const std::string &message) { log(Level::warning, message); }
    static void info(const std::string &message) { log(Level::info, message); }
};

} // namespace paneld

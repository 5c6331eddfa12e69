/*
 * Writes each message to stderr, flushed at once, and also to syslog while that is switched on.
 */
#include "logger.hpp"

#include <cstdio>
#include <syslog.h>

namespace paneld {
namespace {

// Remembers the current state, so repeating use_syslog() with the same value opens or closes
// nothing.
bool syslog_on = false;

} // namespace

void Logger::use_syslog(bool on)
{
    if (on && !syslog_on)
        openlog("paneld", LOG_PID, LOG_DAEMON);
    else if (!on && syslog_on)
        closelog();
    syslog_on = on;
}

void Logger::log(Level level, const std::string &message)
{
    const char *prefix = level == Level::error     ? "error: "
                         : level == Level::warning ? "warning: "
                                                   : "";
    std::fprintf(stderr, "paneld: %s%s\n", prefix, message.c_str());
    std::fflush(stderr);
    if (syslog_on) {
        int priority = level == Level::error     ? LOG_ERR
                       : level == Level::warning ? LOG_WARNING
                                                 : LOG_INFO;
        // The message is passed as an argument, so percent signs in it are not read as formats.
        syslog(priority, "%s", message.c_str());
    }
}

} // namespace paneld

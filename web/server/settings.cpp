/*
 * Turns the command line into a Settings value, starting from the struct's defaults and
 * overwriting one field for each option given. Every option but --help takes the next argument as
 * its value, and all numbers go through one range check. An error prints its reason and the usage
 * and ends the process, so the caller only gets back settings that passed.
 */
#include "settings.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace panel::web {
namespace {

constexpr const char *kUsage =
    "usage: panel-web --agent SOCKET [--port N] [--root DIR] [--quit-after SECONDS]\n"
    "                 [--connect-timeout SECONDS] [--max-connections N] [--max-streams N]\n"
    "                 [--header-time SECONDS] [--body-time SECONDS] [--send-time SECONDS]\n"
    "                 [--stream-queue KIB]\n";

[[noreturn]] void usage_error(const std::string &message)
{
    std::fprintf(stderr, "panel-web: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// Returns only a value from low to high, both included; anything else ends in usage_error, which
// does not return.
long number_arg(const std::string &name, const char *text, long low, long high)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older ERANGE would refuse a good
    // number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // strtol skips leading white space and takes a sign: a number here
    // starts with a digit or a minus.
    const bool starts_right = std::isdigit(static_cast<unsigned char>(*text)) || *text == '-';
    // *end catches text after the digits, as in 12x, and a lone minus, where strtol converts
    // nothing and leaves end at the start.
    if (!starts_right || *end || errno == ERANGE || value < low || value > high)
        usage_error(name + " wants a number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not '" + text + "'");
    return value;
}

} // namespace

Settings parse_settings(int argc, char **argv)
{
    Settings s;
    Limits &l = s.limits;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // --help needs no value and is handled above; from here an option must have one.
        if (i + 1 >= argc)
            usage_error("unknown or incomplete argument '" + arg + "'");
        const char *value = argv[++i];
        auto seconds = [&](long high) {
            return std::chrono::seconds(number_arg(arg, value, 1, high));
        };
        // A repeated option keeps its last value. --quit-after takes 0, which differs from leaving
        // it out, and --stream-queue counts KiB: 16 is stored as 16384 bytes.
        if (arg == "--agent")
            s.agent = value;
        else if (arg == "--port")
            s.port = static_cast<int>(number_arg(arg, value, 1, 65535));
        else if (arg == "--root")
            s.root = value;
        else if (arg == "--quit-after")
            s.quit_after = static_cast<int>(number_arg(arg, value, 0, 30L * 24 * 3600));
        else if (arg == "--connect-timeout")
            s.connect_timeout = static_cast<int>(number_arg(arg, value, 1, 3600));
        else if (arg == "--max-connections")
            l.connections = static_cast<std::size_t>(number_arg(arg, value, 2, 65536));
        else if (arg == "--max-streams")
            l.streams = static_cast<std::size_t>(number_arg(arg, value, 1, 1024));
        else if (arg == "--header-time")
            l.header_time = seconds(3600);
        else if (arg == "--body-time")
            l.body_time = seconds(3600);
        else if (arg == "--send-time")
            l.send_time = seconds(3600);
        else if (arg == "--stream-queue")
            l.stream_queue = static_cast<std::size_t>(number_arg(arg, value, 16, 1L << 20)) * 1024;
        else
            usage_error("unknown argument '" + arg + "'");
    }
    if (s.agent.empty())
        usage_error("--agent is required");
    return s;
}

} // namespace panel::web

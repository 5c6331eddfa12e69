// panelctl: read key records and drive the front panel's two nodes.
//
//   panelctl keys [--follow] [--interval-ms N]   print key records
//   panelctl color KEY COLOUR                   colour command (logs only)
//   panelctl brightness LEVEL                   store the key LED brightness
//   panelctl image [VALUE]                      print or set the output image
//
// Every argument is checked before a node is opened: each node opens once
// per module load, so a typo must not use up that one open. A second
// panelctl on the same node fails with "Device or resource busy" until the
// module is reloaded. Exit status: 0, 1 when a node fails, 2 on a bad
// command line.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "panel/keypad.hpp"
#include "panel/shift_register.hpp"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

struct UsageError {
    std::string message;
};

void print_usage(std::FILE *to)
{
    std::fputs("usage: panelctl keys [--follow] [--interval-ms N]\n"
               "       panelctl color KEY COLOUR\n"
               "       panelctl brightness LEVEL\n"
               "       panelctl image [VALUE]\n",
               to);
}

std::uint64_t parse_number(std::string_view text, std::uint64_t max, const char *what)
{
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > max)
        throw UsageError{std::string(what) + " must be a number from 0 to " + std::to_string(max)};
    return value;
}

enum class Kind { keys, color, brightness, image };

// A command line, fully checked; nothing has been opened yet.
struct Command {
    Kind kind = Kind::keys;
    bool follow = false;
    std::uint64_t interval_ms = 20;
    std::uint8_t key = 0;
    std::uint8_t colour = 0;
    std::uint8_t level = 0;
    std::optional<std::uint64_t> image;
};

Command parse(std::string_view name, const std::vector<std::string_view> &args)
{
    Command c;
    if (name == "keys") {
        c.kind = Kind::keys;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--follow")
                c.follow = true;
            else if (args[i] == "--interval-ms" && i + 1 < args.size())
                c.interval_ms = parse_number(args[++i], 60000, "--interval-ms");
            else if (args[i] == "--interval-ms")
                throw UsageError{"--interval-ms needs a value"};
            else
                throw UsageError{"unknown argument to keys: " + std::string(args[i])};
        }
    } else if (name == "color") {
        c.kind = Kind::color;
        if (args.size() != 2)
            throw UsageError{"color takes KEY and COLOUR"};
        c.key = static_cast<std::uint8_t>(parse_number(args[0], 255, "KEY"));
        c.colour = static_cast<std::uint8_t>(parse_number(args[1], 255, "COLOUR"));
    } else if (name == "brightness") {
        c.kind = Kind::brightness;
        if (args.size() != 1)
            throw UsageError{"brightness takes LEVEL"};
        c.level = static_cast<std::uint8_t>(parse_number(args[0], 255, "LEVEL"));
    } else if (name == "image") {
        c.kind = Kind::image;
        if (args.size() > 1)
            throw UsageError{"image takes at most one VALUE"};
        if (!args.empty())
            c.image = parse_number(args[0], UINT64_MAX, "VALUE");
    } else {
        throw UsageError{"unknown command: " + std::string(name)};
    }
    return c;
}

const char *node_of(Kind kind)
{
    return kind == Kind::image ? panel::ShiftRegister::default_path : panel::Keypad::default_path;
}

int run(const Command &c)
{
    switch (c.kind) {
    case Kind::keys: {
        panel::Keypad keypad;
        for (;;) {
            auto event = keypad.poll();
            if (event) {
                std::printf("%s\n", panel::describe(*event).c_str());
                std::fflush(stdout);
                continue;
            }
            if (!c.follow)
                return 0;
            // The node has no poll(): ask again on a timer.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.interval_ms));
        }
    }
    case Kind::color: panel::Keypad().set_color(c.key, c.colour); return 0;
    case Kind::brightness: panel::Keypad().set_brightness(c.level); return 0;
    case Kind::image: {
        panel::ShiftRegister chain;
        if (c.image)
            chain.write_image(*c.image);
        else
            std::printf("0x%016llx\n", static_cast<unsigned long long>(chain.read_image()));
        return 0;
    }
    }
    return exit_failure;
}

// A file that is not a character device where the node belongs (what
// `echo x > /dev/tch74hc595` leaves while the module is not loaded).
void hint_if_not_a_node(const char *path)
{
    struct stat st {};
    if (::stat(path, &st) == 0 && !S_ISCHR(st.st_mode))
        std::fprintf(
            stderr, "panelctl: %s is not a device node; remove it, then reload the module\n", path);
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        print_usage(args.empty() ? stderr : stdout);
        return args.empty() ? exit_usage : 0;
    }
    Command command;
    try {
        command = parse(args[0], {args.begin() + 1, args.end()});
    } catch (const UsageError &error) {
        std::fprintf(stderr, "panelctl: %s\n", error.message.c_str());
        print_usage(stderr);
        return exit_usage;
    }
    try {
        return run(command);
    } catch (const std::system_error &error) {
        std::fprintf(stderr, "panelctl: %s\n", error.what());
        if (error.code().value() == EBUSY)
            std::fputs("panelctl: the node opens once per module load; reload the module to "
                       "open it again\n",
                       stderr);
        return exit_failure;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "panelctl: %s\n", error.what());
        hint_if_not_a_node(node_of(command.kind));
        return exit_failure;
    }
}

// panelctl: read key records and drive the front panel's two nodes.
//
//   panelctl keys [--follow] [--interval-ms N]   print key records
//   panelctl color KEY COLOUR                   colour command (logs only)
//   panelctl brightness LEVEL                   store the key LED brightness
//   panelctl image [VALUE]                      print or set the output image
//
// Each node opens once per module load, so a second panelctl on the same
// node fails with "Device or resource busy" until the module is reloaded.
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

int run_keys(const std::vector<std::string_view> &args)
{
    bool follow = false;
    std::uint64_t interval_ms = 20;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--follow")
            follow = true;
        else if (args[i] == "--interval-ms" && i + 1 < args.size())
            interval_ms = parse_number(args[++i], 60000, "--interval-ms");
        else
            throw UsageError{"unknown argument to keys: " + std::string(args[i])};
    }
    panel::Keypad keypad;
    for (;;) {
        auto event = keypad.poll();
        if (event) {
            std::printf("%s\n", panel::describe(*event).c_str());
            std::fflush(stdout);
            continue;
        }
        if (!follow)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
}

int run_color(const std::vector<std::string_view> &args)
{
    if (args.size() != 2)
        throw UsageError{"color takes KEY and COLOUR"};
    auto key = parse_number(args[0], 255, "KEY");
    auto colour = parse_number(args[1], 255, "COLOUR");
    panel::Keypad().set_color(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(colour));
    return 0;
}

int run_brightness(const std::vector<std::string_view> &args)
{
    if (args.size() != 1)
        throw UsageError{"brightness takes LEVEL"};
    auto level = parse_number(args[0], 255, "LEVEL");
    panel::Keypad().set_brightness(static_cast<std::uint8_t>(level));
    return 0;
}

int run_image(const std::vector<std::string_view> &args)
{
    if (args.size() > 1)
        throw UsageError{"image takes at most one VALUE"};
    panel::ShiftRegister chain;
    if (args.empty()) {
        std::printf("0x%016llx\n", static_cast<unsigned long long>(chain.read_image()));
        return 0;
    }
    chain.write_image(parse_number(args[0], UINT64_MAX, "VALUE"));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        print_usage(args.empty() ? stderr : stdout);
        return args.empty() ? exit_usage : 0;
    }
    auto command = args[0];
    std::vector<std::string_view> rest(args.begin() + 1, args.end());
    try {
        if (command == "keys")
            return run_keys(rest);
        if (command == "color")
            return run_color(rest);
        if (command == "brightness")
            return run_brightness(rest);
        if (command == "image")
            return run_image(rest);
        throw UsageError{"unknown command: " + std::string(command)};
    } catch (const UsageError &error) {
        std::fprintf(stderr, "panelctl: %s\n", error.message.c_str());
        print_usage(stderr);
        return exit_usage;
    } catch (const std::system_error &error) {
        std::fprintf(stderr, "panelctl: %s\n", error.what());
        if (error.code().value() == EBUSY)
            std::fputs("panelctl: the node opens once per module load; reload the module to "
                       "open it again\n",
                       stderr);
        return exit_failure;
    }
}

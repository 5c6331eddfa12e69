// panelctl: the front panel from the shell, through the service (paneld) or,
// with --direct, through the two nodes.
//
//   panelctl keys [--follow] [--json] [--count N] [--idle MS]
//   panelctl out get | set VALUE | on BIT | off BIT | toggle BIT
//   panelctl lcd on|off
//   panelctl color KEY COLOUR
//   panelctl brightness LEVEL
//   panelctl status [--json]
//
// The whole command line is checked before anything is opened: each node
// opens once per module load, so with --direct a typo must not use up that
// one open, and --direct opens only the node the command needs. Exit status:
// 0, 1 when the service or a node fails, 2 on a bad command line.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "direct_panel.hpp"
#include "panel/client/key_record.hpp"
#include "panel/client/protocol_text.hpp"
#include "panel/nodes/node_open_error.hpp"
#include "panel/client/service_panel.hpp"
#include "panel/nodes/short_transfer.hpp"

namespace {

using panel::client::image_text;
using panel::client::Panel;
using panel::client::ServicePanel;
using panel::nodes::KeypadNode;
using panel::nodes::ShiftRegisterNode;
using panel::tools::DirectPanel;

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
// run() shifts 1 by this to get the mask 0x100, which the lcd command hands to the same set_bits()
// and clear_bits() that serve out on and out off.
constexpr unsigned lcd_bit = 8;

// A value on the command line that is out of its range.
struct UsageError {
    std::string message;
};

// Decimal, or hexadecimal with 0x, from 0 to @max.
std::uint64_t parse_number(std::string_view text, std::uint64_t max, const std::string &what)
{
    // std::from_chars does not accept a 0x prefix, so it is taken off here and only selects the
    // base: "0x1F" is read as "1F" in base 16, 31. A plain leading zero does not mean octal: "010"
    // is 10.
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    // For an unsigned type from_chars takes no sign and no leading space, so "-1" is an error
    // instead of wrapping to a huge number, and 2^64 comes back as out of range.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The empty test catches both "" and a bare "0x", whose prefix is already gone. The end test
    // catches trailing characters: "12ab" parses as 12 but stops at the a. The last test applies
    // the caller's limit, so 64 is refused for a BIT.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value > max)
        throw UsageError{what + " must be a number from 0 to " + std::to_string(max)};
    return value;
}

void print_line(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    // Into a pipe or file stdout is block buffered; without the flush, records from keys --follow
    // would sit in the buffer instead of reaching the reader one by one.
    std::fflush(stdout);
}

enum class Action {
    keys,
    out_get,
    out_set,
    out_on,
    out_off,
    out_toggle,
    lcd,
    color,
    brightness,
    status
};

// The command line as given; numbers are checked by check() before anything
// is opened.
struct Command {
    // A successful parse replaces this default, because a subcommand is required and its callback
    // stores the action.
    Action action = Action::status;
    bool direct = false;
    std::string socket = panel::client::ServiceConnection::default_socket;
    std::string keypad_node = KeypadNode::default_path;
    std::string shift_register_node = ShiftRegisterNode::default_path;

    bool follow = false;
    bool json = false;
    // Empty means no limit: check() then leaves count without a value.
    std::string count_text;
    // This text, not the number in idle, decides the default wait: it is shown in --help and goes
    // through parse_number() like a typed value.
    std::string idle_text = "200";
    // Several subcommands can share this string because one run accepts exactly one of them;
    // check() picks the range by action.
    std::string value_text; // VALUE, BIT, LEVEL
    std::string key_text;
    std::string colour_text;
    std::string lcd_state;

    // Filled in by check().
    std::uint64_t value = 0;
    std::optional<std::uint64_t> count;
    std::chrono::milliseconds idle{200};
    unsigned key = 0;
    unsigned colour = 0;
};

// Converts the text fields that the chosen action uses and throws UsageError at the first bad one.
// Fields of other actions keep their defaults, so run() must read only what its own action had
// converted here.
void check(Command &c)
{
    switch (c.action) {
    case Action::keys:
        if (!c.count_text.empty())
            c.count = parse_number(c.count_text, UINT32_MAX, "--count");
        // The limit is one hour in milliseconds. The value is checked even with --follow, although
        // print_keys() does not use it then.
        c.idle = std::chrono::milliseconds(parse_number(c.idle_text, 3600000, "--idle"));
        break;
    // With the full 64-bit range as the limit, the comparison with max can't fail; too large a
    // number is caught by from_chars reporting overflow.
    case Action::out_set: c.value = parse_number(c.value_text, UINT64_MAX, "VALUE"); break;
    case Action::out_on:
    case Action::out_off:
    case Action::out_toggle: c.value = parse_number(c.value_text, 63, "BIT"); break;
    case Action::color:
        // The range is checked on the 64-bit value before the cast, so a number too big for
        // unsigned is refused and not cut down to a valid key.
        c.key = static_cast<unsigned>(parse_number(c.key_text, Panel::key_count - 1, "KEY"));
        c.colour =
            static_cast<unsigned>(parse_number(c.colour_text, Panel::colour_count - 1, "COLOUR"));
        break;
    case Action::brightness:
        c.value = parse_number(c.value_text, Panel::max_brightness, "LEVEL");
        break;
    case Action::status:
        if (c.direct)
            throw UsageError{"status reports on the service; it has no --direct form"};
        break;
    case Action::lcd:
        // run() treats every state except "on" as off, so this exact, case-sensitive test is what
        // keeps "On" or a typo from switching the LCD off.
        if (c.lcd_state != "on" && c.lcd_state != "off")
            throw UsageError{"lcd takes on or off, not " + c.lcd_state};
        break;
    case Action::out_get: break;
    }
}

// Sets up the command line on @app, writing into @c.
void describe_commands(CLI::App &app, Command &c)
{
    app.require_subcommand(1);
    // Hands options that a subcommand does not know up to the parent, so --direct may also follow
    // the command: panelctl lcd on --direct. Subcommands inherit the setting when they are
    // created, so it comes before the first add_subcommand().
    app.fallthrough();
    app.add_flag("--direct", c.direct,
                 "open the nodes instead of going through the service (only while paneld is not "
                 "running: each node opens once per module load)");
    // capture_default_str() copies the variable's present value into the help text, so the
    // defaults in Command must be in place before this runs.
    app.add_option("--socket", c.socket, "the service's socket")->capture_default_str();
    app.add_option("--keypad-node", c.keypad_node, "the keypad node, with --direct")
        ->capture_default_str();
    app.add_option("--shift-register-node", c.shift_register_node,
                   "the shift-register node, with --direct")
        ->capture_default_str();

    auto *keys = app.add_subcommand("keys", "print key records as they come");
    keys->add_flag("-f,--follow", c.follow, "keep printing until interrupted");
    keys->add_flag("--json", c.json, "one JSON object a record, as the service sends them");
    keys->add_option("-n,--count", c.count_text, "stop after N records")->type_name("N");
    keys->add_option("--idle", c.idle_text,
                     "without --follow, stop once no record has come for MS milliseconds")
        ->type_name("MS")
        ->capture_default_str();
    // Callbacks run during parsing and only note the action; the work waits for check() and run().
    // They hold a reference to the caller's Command, which has to outlive the parse.
    keys->callback([&c] { c.action = Action::keys; });

    auto *out = app.add_subcommand("out", "read or change the 64-bit output image (bits 0-47 "
                                          "reach the chain; bit 8 is the LCD enable)");
    // Makes a bare "panelctl out" an error, since out itself has no callback that would choose an
    // action.
    out->require_subcommand(1);
    out->fallthrough();
    out->add_subcommand("get", "print the image")->callback([&c] { c.action = Action::out_get; });
    auto *set = out->add_subcommand("set", "set the whole image and print it");
    set->add_option("VALUE", c.value_text, "the image, decimal or 0x hexadecimal")->required();
    set->callback([&c] { c.action = Action::out_set; });
    const struct {
        const char *name;
        const char *help;
        Action action;
    } bit_commands[] = {{"on", "set one bit and print the image", Action::out_on},
                        {"off", "clear one bit and print the image", Action::out_off},
                        {"toggle", "flip one bit and print the image", Action::out_toggle}};
    for (const auto &bit : bit_commands) {
        auto *sub = out->add_subcommand(bit.name, bit.help);
        sub->add_option("BIT", c.value_text, "the bit, 0 to 63")->required();
        // The action is copied into the lambda because the table and the loop variable are gone by
        // the time the parse calls it.
        sub->callback([&c, action = bit.action] { c.action = action; });
    }

    auto *lcd = app.add_subcommand("lcd", "switch the LCD panel on or off (output bit 8)");
    lcd->add_option("STATE", c.lcd_state, "on or off")->required();
    lcd->callback([&c] { c.action = Action::lcd; });

    auto *color = app.add_subcommand("color", "the key LED colour command (the module logs it)");
    color->add_option("KEY", c.key_text, "the key, 0 to 31")->required();
    color->add_option("COLOUR", c.colour_text, "the colour table index, 0 to 10")->required();
    color->callback([&c] { c.action = Action::color; });

    auto *brightness = app.add_subcommand("brightness", "store the key LED brightness");
    brightness->add_option("LEVEL", c.value_text, "0 to 100")->required();
    brightness->callback([&c] { c.action = Action::brightness; });

    auto *status = app.add_subcommand("status", "what the service reports about itself");
    status->add_flag("--json", c.json, "the service's reply as it is");
    status->callback([&c] { c.action = Action::status; });
}

// Returns 0 also when the idle time ends the loop before count records have come; a failing panel
// leaves through an exception instead.
int print_keys(Panel &panel, const Command &c)
{
    std::uint64_t printed = 0;
    // A count of 0 ends the loop before the first wait, while an absent count never ends it.
    while (!c.count || printed < *c.count) {
        // The idle time starts afresh with each record, so it limits the gap between records and
        // not the whole run. With --follow an hour without keys merely starts another wait.
        auto record = panel.next_key(c.follow ? std::chrono::hours(1) : c.idle);
        if (!record) {
            if (c.follow)
                continue;
            break;
        }
        if (c.json)
            print_line(panel::client::key_event_line(*record));
        else
            print_line(panel::client::describe(*record));
        ++printed;
    }
    return 0;
}

void print_status(ServicePanel &service, bool json)
{
    if (json) {
        // Prints the service's reply line undecoded, so fields that the text form below does not
        // list still show.
        print_line(service.request_line(R"({"request":"status"})"));
        return;
    }
    const auto s = service.status();
    // The cast makes the record count match %llu whatever integer type the field has.
    std::printf("keypad node          %s\n"
                "shift-register node  %s\n"
                "input device         %s\n"
                "records delivered    %llu\n"
                "clients              %u\n"
                "subscribers          %u\n"
                "uptime               %.3f s\n",
                s.keypad_node.c_str(), s.shift_register_node.c_str(),
                s.input_device.empty() ? "(none)" : s.input_device.c_str(),
                static_cast<unsigned long long>(s.records), s.clients, s.subscribers, s.uptime_s);
    std::fflush(stdout);
}

int run(const Command &c)
{
    std::unique_ptr<Panel> panel;
    if (c.direct)
        panel = std::make_unique<DirectPanel>(c.keypad_node, c.shift_register_node);
    else
        panel = std::make_unique<ServicePanel>(c.socket);
    // Computed for every action, also those whose value is no bit number. The mask keeps the shift
    // below 64, as a wider one is undefined: brightness 100 shifts by 36 and the result goes
    // unused. For the bit commands check() has already limited the value to 63, so out on 8 gives
    // 0x100.
    const std::uint64_t bit = std::uint64_t{1} << (c.value & 63);
    switch (c.action) {
    case Action::keys: return print_keys(*panel, c);
    case Action::out_get: print_line(image_text(panel->read_image())); return 0;
    // Shows the image that the call returns, not the number typed; the bit commands below do the
    // same.
    case Action::out_set: print_line(image_text(panel->write_image(c.value))); return 0;
    case Action::out_on: print_line(image_text(panel->set_bits(bit))); return 0;
    case Action::out_off: print_line(image_text(panel->clear_bits(bit))); return 0;
    case Action::out_toggle: print_line(image_text(panel->toggle_bits(bit))); return 0;
    case Action::lcd:
        if (c.lcd_state == "on")
            panel->set_bits(std::uint64_t{1} << lcd_bit);
        else
            panel->clear_bits(std::uint64_t{1} << lcd_bit);
        return 0;
    case Action::color: panel->set_color(c.key, c.colour); return 0;
    case Action::brightness: panel->set_brightness(static_cast<unsigned>(c.value)); return 0;
    // The cast holds only because check() refuses status with --direct, so the object made above
    // is a ServicePanel here.
    case Action::status: print_status(static_cast<ServicePanel &>(*panel), c.json); return 0;
    }
    // Every case returns, so only a value outside the enumeration gets here.
    return exit_failure;
}

// The node a direct command opens, for the hints below.
const std::string &node_of(const Command &c)
{
    // Must agree with the node each action uses: a new keypad action left out here would make the
    // hint examine the shift-register node.
    const bool keypad =
        c.action == Action::keys || c.action == Action::color || c.action == Action::brightness;
    return keypad ? c.keypad_node : c.shift_register_node;
}

// A file that is not a character device where the node belongs (what
// `echo x > /dev/tch74hc595` leaves while the module is not loaded).
void hint_if_not_a_node(const std::string &path)
{
    struct stat st {};
    // stat() follows symbolic links, so a link to a device counts as a device. When the path can't
    // be examined nothing is added, as the caller has already printed the error.
    if (::stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode))
        std::fprintf(stderr,
                     "panelctl: %s is not a device node; remove it, then reload the module\n",
                     path.c_str());
}

// Writes to stderr, so stdout carries only records, images and status; the caller still has to
// return the exit status.
void fail(const char *what) { std::fprintf(stderr, "panelctl: %s\n", what); }

int panelctl(int argc, char **argv)
{
    CLI::App app{"panelctl: the front panel's keys and outputs, through the panel service "
                 "(paneld) or, with --direct, through the nodes"};
    // Fixes the name in the usage text, which would otherwise come from argv[0].
    app.name("panelctl");
    Command command;
    describe_commands(app, command);
    try {
        app.parse(argc, argv);
        check(command);
    } catch (const CLI::CallForHelp &help) {
        // The help requests derive from CLI::ParseError, so they are caught ahead of it; otherwise
        // --help would end as a bad command line with status 2. app.exit() prints the help and
        // returns 0.
        return app.exit(help);
    } catch (const CLI::CallForAllHelp &help) {
        return app.exit(help);
    } catch (const CLI::ParseError &error) {
        // A word where a command belongs is named as such, not as a
        // missing command.
        const CLI::App *level = &app;
        // Without an argument get_subcommands() gives those found on the command line, so this
        // walks to the deepest one: for "out frob" it stops at out.
        while (!level->get_subcommands().empty())
            level = level->get_subcommands().front();
        const auto extra = app.remaining(true);
        // With an empty filter get_subcommands({}) lists the defined subcommands, so this asks
        // whether a command could stand at this level. "panelctl frob" is reported as an unknown
        // command; after "keys frob" the level is keys, which has none, and the parser's own
        // message is used, as it is for an unknown option such as --frob.
        if (!extra.empty() && !level->get_subcommands({}).empty() &&
            !extra.front().starts_with("-"))
            fail(("unknown command: " + extra.front()).c_str());
        else
            fail(error.what());
        std::fputs("Run 'panelctl --help' (or 'panelctl COMMAND --help') for more information.\n",
                   stderr);
        return exit_usage;
    } catch (const UsageError &error) {
        // UsageError does not derive from std::exception, so without its own handler it would
        // reach main() and lose its message.
        fail(error.message.c_str());
        std::fputs("Run 'panelctl --help' (or 'panelctl COMMAND --help') for more information.\n",
                   stderr);
        return exit_usage;
    }

    try {
        return run(command);
    } catch (const panel::nodes::NodeOpenError &error) {
        // Names the node, the reason and the cure.
        fail(error.what());
        return exit_failure;
    } catch (const panel::nodes::ShortTransfer &error) {
        fail(error.what());
        // A regular file opens without complaint and shows itself only by delivering too few
        // bytes, which is why the file type is looked at here.
        hint_if_not_a_node(node_of(command));
        return exit_failure;
    } catch (const std::system_error &error) {
        fail(error.what());
        // ENOENT means there is no socket file, ECONNREFUSED that one exists but nobody listens on
        // it. Both hints concern the socket, so they are left out with --direct.
        const int code = error.code().value();
        if (!command.direct && (code == ENOENT || code == ECONNREFUSED))
            std::fputs("panelctl: start paneld, or use --direct to open the nodes while it is "
                       "not running\n",
                       stderr);
        else if (!command.direct && (code == EACCES || code == EPERM))
            std::fputs("panelctl: the socket is for the service's group (panel): run as a "
                       "member of it\n",
                       stderr);
        return exit_failure;
    } catch (const std::exception &error) {
        // Has to stay the last handler: std::system_error derives from std::exception and would
        // lose its hints if this came first.
        fail(error.what());
        return exit_failure;
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Whatever escapes the handling above (the command line's set-up, a
    // failed allocation) still ends with a message.
    try {
        return panelctl(argc, argv);
    } catch (const std::exception &error) {
        fail(error.what());
    } catch (...) {
        fail("unknown failure");
    }
    // Both handlers continue to here, so an escaped exception ends with status 1 and not in
    // std::terminate().
    return exit_failure;
}

#include "config.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>
#include <toml++/toml.h>

namespace paneld {
namespace {

// Keeps only the source name, so the section methods can be const and write their results through
// the reference they are given.
class Parser {
public:
    explicit Parser(std::string source) : source_(std::move(source)) {}

    Config parse(std::string_view text);

private:
    // Marked noreturn so that a method such as axis_code can end in this call without returning a
    // value.
    [[noreturn]] void fail(const toml::source_region &where, const std::string &what) const
    {
        throw ConfigError(source_ + ":" + std::to_string(where.begin.line) + ": " + what);
    }
    [[noreturn]] void fail(const toml::node &node, const std::string &what) const
    {
        fail(node.source(), what);
    }

    const toml::table &table(const toml::node &node, const std::string &name) const;
    std::string string(const toml::node &node, const std::string &name) const;
    std::int64_t integer(const toml::node &node, const std::string &name, std::int64_t min,
                         std::int64_t max) const;
    unsigned key_code(const toml::node &node, const std::string &name) const;
    unsigned axis_code(const toml::node &node, const std::string &name) const;

    void top(const toml::table &root, Config &config) const;
    void nodes(const toml::table &t, Config &config) const;
    void socket(const toml::table &t, Config &config) const;
    void keys(const toml::table &t, KeyMap &map) const;
    void encoders(const toml::table &t, KeyMap &map) const;
    void encoder(const toml::table &t, const std::string &name, EncoderMapping &mapping) const;

    std::string source_;
};

// The result refers into the parsed tree, so it is valid only while root in parse() lives.
const toml::table &Parser::table(const toml::node &node, const std::string &name) const
{
    if (!node.is_table())
        fail(node, name + " must be a table");
    return *node.as_table();
}

std::string Parser::string(const toml::node &node, const std::string &name) const
{
    if (!node.is_string())
        fail(node, name + " must be a string");
    return node.as_string()->get();
}

// Both bounds are allowed values: with 1 and 1000, the value 1000 passes and 1001 fails. The
// callers' casts to narrower or unsigned types rely on this check.
std::int64_t Parser::integer(const toml::node &node, const std::string &name, std::int64_t min,
                             std::int64_t max) const
{
    if (!node.is_integer())
        fail(node, name + " must be an integer");
    std::int64_t value = node.as_integer()->get();
    if (value < min || value > max)
        fail(node, name + " must be from " + std::to_string(min) + " to " + std::to_string(max) +
                       ", not " + std::to_string(value));
    return value;
}

unsigned Parser::key_code(const toml::node &node, const std::string &name) const
{
    std::string text = string(node, name);
    // Tested before the lookup, because libevdev knows BTN_ names under EV_KEY too and would
    // return a code for them.
    if (text.rfind("BTN_", 0) == 0)
        fail(node, name + ": " + text +
                       " is a button code, which makes udev take the device for a joystick; "
                       "use a KEY_ code");
    int code = libevdev_event_code_from_name(EV_KEY, text.c_str());
    // The lookup gives -1 for a name it does not know, which must not reach the cast to unsigned.
    if (text.rfind("KEY_", 0) != 0 || code < 0)
        fail(node, name + ": unknown key code \"" + text +
                       "\" (KEY_ names as in "
                       "linux/input-event-codes.h, e.g. KEY_VOLUMEUP)");
    return static_cast<unsigned>(code);
}

// Compares with a fixed list instead of asking libevdev, so a real axis outside it, such as REL_X,
// is refused too.
unsigned Parser::axis_code(const toml::node &node, const std::string &name) const
{
    std::string text = string(node, name);
    static const std::pair<const char *, unsigned> axes[] = {{"REL_DIAL", REL_DIAL},
                                                             {"REL_WHEEL", REL_WHEEL},
                                                             {"REL_HWHEEL", REL_HWHEEL},
                                                             {"REL_MISC", REL_MISC}};
    for (const auto &[axis_name, code] : axes)
        if (text == axis_name)
            return code;
    fail(node, name + ": \"" + text +
                   "\" is not one of the axes REL_DIAL, REL_WHEEL, REL_HWHEEL, REL_MISC");
}

// Walks the keys present in the file, not a list of expected ones, which is how a misspelt name is
// caught. Such an error points at the key, a bad value at the node.
void Parser::top(const toml::table &root, Config &config) const
{
    for (const auto &[key, node] : root) {
        const std::string k(key.str());
        if (k == "poll_interval_ms")
            config.poll_interval = std::chrono::milliseconds(integer(node, k, 1, 1000));
        else if (k == "wait_retry_ms")
            config.wait_retry = std::chrono::milliseconds(integer(node, k, 1, 60000));
        else if (k == "device_name") {
            config.device_name = string(node, k);
            if (config.device_name.empty() || config.device_name.size() > 79)
                fail(node, "device_name must have 1 to 79 characters");
        } else if (k == "nodes")
            nodes(table(node, k), config);
        else if (k == "socket")
            socket(table(node, k), config);
        else if (k == "keys")
            keys(table(node, k), config.key_map);
        else if (k == "encoders")
            encoders(table(node, k), config.key_map);
        else
            fail(key.source(), "unknown setting \"" + k + "\"");
    }
}

void Parser::nodes(const toml::table &t, Config &config) const
{
    for (const auto &[key, node] : t) {
        const std::string k(key.str());
        if (k == "keypad")
            config.keypad_node = string(node, "nodes." + k);
        else if (k == "shift_register")
            config.shift_register_node = string(node, "nodes." + k);
        else
            fail(key.source(), "unknown setting \"nodes." + k + "\"");
    }
}

void Parser::socket(const toml::table &t, Config &config) const
{
    for (const auto &[key, node] : t) {
        const std::string k(key.str());
        const std::string name = "socket." + k;
        if (k == "path") {
            config.socket_path = string(node, name);
            if (config.socket_path.empty() || config.socket_path.front() != '/' ||
                config.socket_path.size() > 107)
                fail(node, name + " must be an absolute path of at most 107 bytes");
        } else if (k == "group") {
            config.socket_group = string(node, name);
        } else if (k == "mode") {
            config.socket_mode =
                static_cast<mode_t>(integer(node, name + " (e.g. 0o660)", 0, 0777));
        } else if (k == "max_line") {
            config.max_line = static_cast<std::size_t>(integer(node, name, 64, 1 << 20));
        } else if (k == "max_queued_lines") {
            config.max_queued_lines = static_cast<std::size_t>(integer(node, name, 1, 1 << 20));
        } else if (k == "max_clients") {
            config.max_clients = static_cast<std::size_t>(integer(node, name, 1, 65536));
        } else {
            fail(key.source(), "unknown setting \"" + name + "\"");
        }
    }
}

void Parser::keys(const toml::table &t, KeyMap &map) const
{
    for (const auto &[key, node] : t) {
        const std::string k(key.str());
        // strchr also matches the terminator of button_codes. A key of one zero character would
        // give index 3, past the end of buttons, so the next test rules it out.
        const char *at = k.size() == 1 ? std::strchr(KeyMap::button_codes, k[0]) : nullptr;
        if (at == nullptr || k[0] == '\0')
            fail(key.source(), "unknown button \"" + k + "\" (the buttons are K, A and B)");
        // The offset in button_codes is the index in buttons: A is the second letter of "KAB", so
        // it sets buttons[1].
        map.buttons[static_cast<std::size_t>(at - KeyMap::button_codes)] =
            key_code(node, "keys." + k);
    }
}

// Applies the file's entries first and compares axes afterwards over the whole array, because an
// entry can clash with a default: giving encoder 5 the axis REL_DIAL fails while encoder 0 still
// has it.
void Parser::encoders(const toml::table &t, KeyMap &map) const
{
    for (const auto &[key, node] : t) {
        const std::string k(key.str());
        if (k.size() != 1 || k[0] < '0' || k[0] > '7')
            fail(key.source(), "unknown encoder \"" + k + "\" (the encoders are 0 to 7)");
        encoder(table(node, "encoders." + k), "encoders." + k,
                map.encoders[static_cast<std::size_t>(k[0] - '0')]);
    }
    // Two encoders on one axis could not be told apart.
    for (std::size_t i = 0; i < map.encoders.size(); ++i)
        for (std::size_t j = i + 1; j < map.encoders.size(); ++j)
            if (map.encoders[i].mode == EncoderMapping::Mode::axis &&
                map.encoders[j].mode == EncoderMapping::Mode::axis &&
                map.encoders[i].axis == map.encoders[j].axis) {
                // Points at the later encoder's entry if the file has one, else at the earlier
                // one's. Dereferencing the second get() relies on the defaults having no shared
                // axis, so that at least one of the pair was set in the file.
                const auto &at = t.contains(std::to_string(j)) ? *t.get(std::to_string(j))
                                                               : *t.get(std::to_string(i));
                fail(at, "encoders " + std::to_string(i) + " and " + std::to_string(j) +
                             " use the same axis " +
                             libevdev_event_code_get_name(EV_REL, map.encoders[i].axis));
            }
}

// Changes just the fields that the file names, so an encoder given only "up" keeps its default
// mode. One switched to keys keeps its old axis number, which translate() and the clash check
// ignore in that mode.
void Parser::encoder(const toml::table &t, const std::string &name, EncoderMapping &mapping) const
{
    bool axis = false;
    bool keys = false;
    for (const auto &[key, node] : t) {
        const std::string k(key.str());
        if (k == "axis") {
            mapping.mode = EncoderMapping::Mode::axis;
            mapping.axis = axis_code(node, name + ".axis");
            axis = true;
        } else if (k == "keys") {
            const toml::array *pair = node.as_array();
            // as_array() gives null for a node of another type, so that test has to precede
            // size().
            if (pair == nullptr || pair->size() != 2)
                fail(node, name + ".keys must be two key codes: [up, down]");
            mapping.mode = EncoderMapping::Mode::keys;
            mapping.up_key = key_code(*pair->get(0), name + ".keys[0]");
            mapping.down_key = key_code(*pair->get(1), name + ".keys[1]");
            keys = true;
        } else if (k == "up") {
            mapping.up_value = static_cast<std::uint8_t>(integer(node, name + ".up", 3, 4));
        } else {
            std::string what = "unknown setting \"";
            what += name;
            what += '.';
            what += k;
            what += '"';
            fail(key.source(), what);
        }
    }
    // Checked after the loop, when both flags are known; without it the entry visited last would
    // decide the mode.
    if (axis && keys)
        fail(t, name + " has both axis and keys; give one");
}

Config Parser::parse(std::string_view text)
{
    toml::table root;
    // Syntax errors are turned into ConfigError here, so callers have one type to catch for bad
    // syntax and bad settings.
    try {
        root = toml::parse(text, source_);
    } catch (const toml::parse_error &error) {
        fail(error.source(), std::string(error.description()));
    }
    Config config;
    top(root, config);
    return config;
}

} // namespace

Config parse_config(std::string_view text, const std::string &source)
{
    return Parser(source).parse(text);
}

Config load_config(const std::string &path, bool optional)
{
    std::ifstream file(path);
    if (!file) {
        // Saved at once, before another library call can change errno.
        int error = errno;
        // Only a missing file yields the defaults. A file that exists but may not be opened is an
        // error even when optional.
        if (optional && error == ENOENT)
            return Config{};
        throw ConfigError(path + ": " + std::strerror(error));
    }
    std::ostringstream text;
    // On Linux a directory can be opened for reading and fails only when it is read, so the test
    // above does not catch it.
    if (std::filesystem::is_directory(path) || !(text << file.rdbuf()))
        throw ConfigError(path + ": not a readable file");
    return parse_config(text.str(), path);
}

} // namespace paneld

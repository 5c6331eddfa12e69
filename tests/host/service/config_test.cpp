// The configuration file: defaults, every setting, and a bad file named by
// file:line with what is wrong.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <fstream>

#include "config.hpp"
#include "fake_nodes.hpp"

using paneld::Config;
using paneld::ConfigError;
using paneld::EncoderMapping;

// The last argument of load_config says whether the file may be absent. The same missing path
// gives the defaults with true and a ConfigError with false.
TEST(Config, AnAbsentDefaultFileGivesTheDefaults)
{
    paneld::test::FakeNodes dir;
    Config config = paneld::load_config(dir.dir() + "/none.toml", true);
    EXPECT_EQ(config.poll_interval.count(), 5);
    EXPECT_EQ(config.wait_retry.count(), 1000);
    EXPECT_EQ(config.socket_path, "/run/panel/panel.sock");
    EXPECT_EQ(config.socket_mode, 0660u);
    EXPECT_EQ(config.max_clients, 256u);
    EXPECT_EQ(config.device_name, "Front panel");
    EXPECT_EQ(config.key_map, paneld::KeyMap{});
    // A file named on purpose must be there.
    EXPECT_THROW(paneld::load_config(dir.dir() + "/none.toml", false), ConfigError);
}

// The text is parsed directly, without a file; "test.toml" is only the name that errors would
// carry. Values such as 20 ms against the default 5 show that a setting was read and not left at
// its default.
TEST(Config, EverySettingIsRead)
{
    Config config = paneld::parse_config(R"(
poll_interval_ms = 20
wait_retry_ms = 250
device_name = "Desk panel"
[nodes]
keypad = "/tmp/k"
shift_register = "/tmp/s"
[socket]
path = "/tmp/p.sock"
group = "audio"
mode = 0o600
max_line = 128
max_queued_lines = 16
max_clients = 3
[keys]
K = "KEY_ENTER"
B = "KEY_ESC"
[encoders.0]
keys = ["KEY_VOLUMEUP", "KEY_VOLUMEDOWN"]
up = 4
[encoders.5]
axis = "REL_DIAL"
)",
                                         "test.toml");
    EXPECT_EQ(config.poll_interval.count(), 20);
    EXPECT_EQ(config.wait_retry.count(), 250);
    EXPECT_EQ(config.device_name, "Desk panel");
    EXPECT_EQ(config.keypad_node, "/tmp/k");
    EXPECT_EQ(config.shift_register_node, "/tmp/s");
    EXPECT_EQ(config.socket_path, "/tmp/p.sock");
    EXPECT_EQ(config.socket_group, "audio");
    // 0o600 in TOML and 0600 in C++ are the same octal number, 384.
    EXPECT_EQ(config.socket_mode, 0600u);
    EXPECT_EQ(config.max_line, 128u);
    EXPECT_EQ(config.max_queued_lines, 16u);
    EXPECT_EQ(config.max_clients, 3u);
    // The buttons are in the order K, A, B. The text sets K and B only, so A keeps its default
    // KEY_PROG2: a [keys] table changes single entries and does not replace the whole map.
    EXPECT_EQ(config.key_map.buttons, (std::array<unsigned, 3>{KEY_ENTER, KEY_PROG2, KEY_ESC}));
    // In "keys" the first code is for up and the second for down. "up" sets the value that goes
    // with the up direction, apart from the keys.
    const EncoderMapping &zero = config.key_map.encoders[0];
    EXPECT_EQ(zero.mode, EncoderMapping::Mode::keys);
    EXPECT_EQ(zero.up_key, static_cast<unsigned>(KEY_VOLUMEUP));
    EXPECT_EQ(zero.down_key, static_cast<unsigned>(KEY_VOLUMEDOWN));
    EXPECT_EQ(zero.up_value, 4);
    // Encoder 5 was a key pair by default; now an axis, its keys unused.
    EXPECT_EQ(config.key_map.encoders[5].mode, EncoderMapping::Mode::axis);
    EXPECT_EQ(config.key_map.encoders[5].axis, static_cast<unsigned>(REL_DIAL));
    // Encoder 1 is not in the text and must equal its default, although its neighbour 0 was
    // changed.
    EXPECT_EQ(config.key_map.encoders[1], paneld::KeyMap{}.encoders[1]);
}

// The error is the whole message, with file and line, so a change of wording in the parser has to
// be made here too.
struct BadFile {
    const char *text;
    const char *error;
};

class ConfigBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(ConfigBadFile, NamesTheLineAndTheFault)
{
    try {
        // The path only goes into the message; the text comes from the table and no such file has
        // to exist.
        paneld::parse_config(GetParam().text, "/etc/panel/paneld.toml");
        FAIL() << "accepted:\n" << GetParam().text;
    } catch (const ConfigError &error) {
        EXPECT_STREQ(error.what(), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigBadFile,
    testing::Values(
        BadFile{"poll_interval_ms = 5\n[socket\n",
                "/etc/panel/paneld.toml:2: Error while parsing table header: expected ']', saw "
                "'\\n'"},
        BadFile{"poll_intervall_ms = 5\n",
                "/etc/panel/paneld.toml:1: unknown setting \"poll_intervall_ms\""},
        BadFile{"\npoll_interval_ms = \"5\"\n",
                "/etc/panel/paneld.toml:2: poll_interval_ms must be an integer"},
        BadFile{"poll_interval_ms = 0\n",
                "/etc/panel/paneld.toml:1: poll_interval_ms must be from 1 to 1000, not 0"},
        BadFile{"wait_retry_ms = 60001\n",
                "/etc/panel/paneld.toml:1: wait_retry_ms must be from 1 to 60000, not 60001"},
        BadFile{"[socket]\npath = \"panel.sock\"\n",
                "/etc/panel/paneld.toml:2: socket.path must be an absolute path of at most 107 "
                "bytes"},
        BadFile{"[socket]\nmode = 0o1777\n",
                "/etc/panel/paneld.toml:2: socket.mode (e.g. 0o660) must be from 0 to 511, not "
                "1023"},
        BadFile{"[keys]\nX = \"KEY_A\"\n",
                "/etc/panel/paneld.toml:2: unknown button \"X\" (the buttons are K, A and B)"},
        BadFile{"[keys]\nK = \"BTN_0\"\n",
                "/etc/panel/paneld.toml:2: keys.K: BTN_0 is a button code, which makes udev "
                "take the device for a joystick; use a KEY_ code"},
        BadFile{"[keys]\nA = \"KEY_NOPE\"\n",
                "/etc/panel/paneld.toml:2: keys.A: unknown key code \"KEY_NOPE\" (KEY_ names as "
                "in linux/input-event-codes.h, e.g. KEY_VOLUMEUP)"},
        BadFile{"[encoders.8]\naxis = \"REL_DIAL\"\n",
                "/etc/panel/paneld.toml:1: unknown encoder \"8\" (the encoders are 0 to 7)"},
        BadFile{"[encoders.2]\naxis = \"REL_X\"\n",
                "/etc/panel/paneld.toml:2: encoders.2.axis: \"REL_X\" is not one of the axes "
                "REL_DIAL, REL_WHEEL, REL_HWHEEL, REL_MISC"},
        BadFile{"[encoders.3]\nup = 2\n",
                "/etc/panel/paneld.toml:2: encoders.3.up must be from 3 to 4, not 2"},
        BadFile{"[encoders.4]\nkeys = [\"KEY_UP\"]\n",
                "/etc/panel/paneld.toml:2: encoders.4.keys must be two key codes: [up, down]"},
        BadFile{"[encoders.1]\naxis = \"REL_DIAL\"\n",
                "/etc/panel/paneld.toml:1: encoders 0 and 1 use the same axis REL_DIAL"},
        BadFile{"[encoders.6]\naxis = \"REL_DIAL\"\nkeys = [\"KEY_UP\", \"KEY_DOWN\"]\n"
                "[encoders.0]\naxis = \"REL_X\"\n",
                "/etc/panel/paneld.toml:5: encoders.0.axis: \"REL_X\" is not one of the axes "
                "REL_DIAL, REL_WHEEL, REL_HWHEEL, REL_MISC"}));

// A folder exists, so this is not the case of the absent file. Only the path is looked for in the
// message, which leaves the rest of the wording free.
TEST(Config, AFileThatCannotBeReadSaysWhy)
{
    paneld::test::FakeNodes dir;
    try {
        paneld::load_config(dir.dir(), false); // a folder
        FAIL();
    } catch (const ConfigError &error) {
        EXPECT_NE(std::string(error.what()).find(dir.dir()), std::string::npos) << error.what();
    }
}

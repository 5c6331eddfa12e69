// panelctl run as a user runs it on the board's shell: what it prints, on
// which stream, and its exit status, against the loaded modules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "program.hpp"
#include "shift595_board.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::tools;

namespace {

const std::string kUsage = "usage: panelctl keys [--follow] [--interval-ms N]\n"
                           "       panelctl color KEY COLOUR\n"
                           "       panelctl brightness LEVEL\n"
                           "       panelctl image [VALUE]\n";
const std::string kBusyHint =
    "panelctl: the node opens once per module load; reload the module to open it again\n";

struct BadLine {
    std::vector<std::string> args;
    std::string message;
};

// Each line must end in the usage error alone: status 2, the message and
// the usage on stderr, and no node opened (the caller then opens it).
void check_bad_lines(const std::vector<BadLine> &lines)
{
    for (const auto &line : lines) {
        auto run = panelctl(line.args);
        CHECK_EQ(run.status, 2);
        CHECK_EQ(run.out, std::string());
        CHECK_EQ(run.err, "panelctl: " + line.message + "\n" + kUsage);
    }
}

std::vector<std::string> colour_lines(Kmsg &kmsg)
{
    std::vector<std::string> lines;
    for (const auto &r : kmsg.collect())
        if (r.text.starts_with("key val="))
            lines.push_back(r.text);
    return lines;
}

// Removes a file the test put where a node belongs, however the test ends.
struct RemoveAtEnd {
    std::string path;
    ~RemoveAtEnd() { ::unlink(path.c_str()); }
};

} // namespace

PANEL_TEST(tools_panelctl, help_and_no_command)
{
    auto help = panelctl({"--help"});
    CHECK_EQ(help.status, 0);
    CHECK_EQ(help.out, kUsage);
    CHECK_EQ(help.err, std::string());
    auto bare = panelctl({});
    CHECK_EQ(bare.status, 2);
    CHECK_EQ(bare.out, std::string());
    CHECK_EQ(bare.err, kUsage);
}

PANEL_TEST(tools_panelctl, bad_image_lines_leave_the_one_open_unused)
{
    shift595::Load load;
    REQUIRE_EQ(load.result(), 0);
    const std::string value_range = "VALUE must be a number from 0 to 18446744073709551615";
    check_bad_lines({{{"image", "zz"}, value_range},
                     {{"image", "0x10000000000000000"}, value_range},
                     {{"image", "-1"}, value_range},
                     {{"image", "1", "2"}, "image takes at most one VALUE"},
                     {{"imag"}, "unknown command: imag"}});
    // The node's one open of this load is still there, and then used up.
    auto read = panelctl({"image"});
    CHECK_EQ(read.status, 0);
    CHECK_EQ(read.out, std::string("0x0000000000000000\n"));
    CHECK_EQ(read.err, std::string());
    auto again = panelctl({"image", "1"});
    CHECK_EQ(again.status, 1);
    CHECK_EQ(again.out, std::string());
    CHECK_EQ(again.err, "panelctl: /dev/tch74hc595: Device or resource busy\n" + kBusyHint);
}

PANEL_TEST(tools_panelctl, bad_keypad_lines_leave_the_one_open_unused)
{
    keypad::Load load;
    REQUIRE_EQ(load.result(), 0);
    const std::string byte_range = " must be a number from 0 to 255";
    check_bad_lines(
        {{{"color", "5"}, "color takes KEY and COLOUR"},
         {{"color", "256", "1"}, "KEY" + byte_range},
         {{"color", "1", "x"}, "COLOUR" + byte_range},
         {{"brightness"}, "brightness takes LEVEL"},
         {{"brightness", "0x100"}, "LEVEL" + byte_range},
         {{"keys", "--bogus"}, "unknown argument to keys: --bogus"},
         {{"keys", "--interval-ms"}, "--interval-ms needs a value"},
         {{"keys", "--interval-ms", "60001"}, "--interval-ms must be a number from 0 to 60000"}});
    Kmsg kmsg;
    auto colour = panelctl({"color", "5", "13"});
    CHECK_EQ(colour.status, 0);
    CHECK_EQ(colour.out, std::string());
    CHECK_EQ(colour.err, std::string());
    CHECK_EQ(colour_lines(kmsg), std::vector<std::string>{"key val=[5] > KEY_NULL2 val=[0]\r"});
    auto again = panelctl({"brightness", "50"});
    CHECK_EQ(again.status, 1);
    CHECK_EQ(again.err, "panelctl: /dev/tormel_keypad: Device or resource busy\n" + kBusyHint);
}

PANEL_TEST(tools_panelctl, keys_prints_each_record_then_stops)
{
    keypad::Load load;
    REQUIRE_EQ(load.result(), 0);
    padsim::set_level(keypad::kButtonK, 0);
    keypad::turn(0, 0, 0); // phase A falls with phase B low: B leads
    keypad::turn(0, 1, 0); // phase A rises with phase B low: A leads
    auto run = panelctl({"keys"});
    CHECK_EQ(run.status, 0);
    CHECK_EQ(run.out, std::string("K 1 (button K pressed)\n"
                                  "C 4 (encoder 0, phase B leads)\n"
                                  "C 3 (encoder 0, phase A leads)\n"));
    CHECK_EQ(run.err, std::string());
}

PANEL_TEST(tools_panelctl, brightness_is_accepted_without_a_log_line)
{
    keypad::Load load;
    REQUIRE_EQ(load.result(), 0);
    Kmsg kmsg;
    auto run = panelctl({"brightness", "0x32"});
    CHECK_EQ(run.status, 0);
    CHECK_EQ(run.out + run.err, std::string());
    CHECK(colour_lines(kmsg).empty());
}

PANEL_TEST(tools_panelctl, image_write_reaches_the_wire)
{
    shift595::Load load;
    REQUIRE_EQ(load.result(), 0);
    auto run = panelctl({"image", "0x5a5aa5a500000100"});
    CHECK_EQ(run.status, 0);
    CHECK_EQ(run.out + run.err, std::string());
    // The first frame that starts after panelctl has ended carries the
    // image; bits 48-63 stay off the wire.
    const auto written = shift595::now_ns();
    auto calls = shift595::wait_for_frames(1, written, 5000);
    REQUIRE(calls.has_value());
    auto frames = shift595::frames(*calls, written);
    REQUIRE(!frames.empty());
    CHECK_EQ(frames.front().value, std::uint64_t{0xa5a500000100});
}

PANEL_TEST(tools_panelctl, no_node_and_a_regular_file_in_its_place)
{
    if (is_loaded(shift595::kModule))
        unload_module(shift595::kModule);
    const std::string path = "/dev/tch74hc595";
    ::unlink(path.c_str());
    auto missing = panelctl({"image"});
    CHECK_EQ(missing.status, 1);
    CHECK_EQ(missing.out, std::string());
    CHECK_EQ(missing.err, std::string("panelctl: /dev/tch74hc595: No such file or directory\n"));

    // What `echo hello > /dev/tch74hc595` leaves while the module is out.
    RemoveAtEnd remove{path};
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    REQUIRE_GE(fd, 0);
    CHECK_EQ(::write(fd, "hello\n", 6), 6L);
    ::close(fd);
    auto short_read = panelctl({"image"});
    CHECK_EQ(short_read.status, 1);
    CHECK_EQ(short_read.out, std::string());
    CHECK_EQ(short_read.err,
             std::string("panelctl: /dev/tch74hc595: short read (6 of 8 bytes)\n"
                         "panelctl: /dev/tch74hc595 is not a device node; remove it, then "
                         "reload the module\n"));
}

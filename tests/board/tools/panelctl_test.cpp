// panelctl run as a user runs it on the board's shell: what it prints, on
// which stream, and its exit status, through the service and, with
// --direct, on the loaded modules' nodes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel/client/service_panel.hpp"
#include "panel_test.hpp"
#include "program.hpp"
#include "service_board.hpp"
#include "shift595_board.hpp"

using namespace std::chrono_literals;
using namespace panel::vmtest;
using namespace panel::vmtest::tools;

namespace {

const std::string kRunHelp =
    "Run 'panelctl --help' (or 'panelctl COMMAND --help') for more information.\n";

struct BadLine {
    std::vector<std::string> args;
    std::string message;
};

// Each line must end in the usage error alone: status 2, the message on
// stderr, and nothing opened (the caller then opens the node).
void check_bad_lines(const std::vector<BadLine> &lines)
{
    for (const auto &line : lines) {
        auto run = panelctl(line.args);
        CHECK_EQ(run.status, 2);
        CHECK_EQ(run.out, std::string());
        CHECK_EQ(run.err, "panelctl: " + line.message + "\n" + kRunHelp);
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

// panelctl through the test's service.
ProgramRun via_service(std::vector<std::string> args)
{
    args.insert(args.begin(), {"--socket", service::kSocket});
    return panelctl(args);
}

} // namespace

PANEL_TEST(tools_panelctl, help_of_each_command_and_no_command)
{
    auto help = panelctl({"--help"});
    CHECK_EQ(help.status, 0);
    CHECK(help.out.starts_with("panelctl: the front panel's keys and outputs"));
    for (const char *command : {"keys", "out", "lcd", "color", "brightness", "status"})
        CHECK(help.out.find(std::string("  ") + command + " ") != std::string::npos);
    CHECK_EQ(help.err, std::string());
    auto set_help = panelctl({"out", "set", "--help"});
    CHECK_EQ(set_help.status, 0);
    CHECK(set_help.out.find("Usage: panelctl out set [OPTIONS] VALUE") != std::string::npos);
    auto keys_help = panelctl({"keys", "--help"});
    CHECK_EQ(keys_help.status, 0);
    CHECK(keys_help.out.find("--follow") != std::string::npos);
    check_bad_lines({{{}, "A subcommand is required"}, {{"imag"}, "unknown command: imag"}});
}

PANEL_TEST(tools_panelctl, bad_lines_leave_the_one_open_of_each_node_unused)
{
    service::Modules modules;
    const std::string value_range = "VALUE must be a number from 0 to 18446744073709551615";
    check_bad_lines(
        {{{"--direct", "out", "set", "zz"}, value_range},
         {{"--direct", "out", "set", "0x10000000000000000"}, value_range},
         {{"--direct", "out", "set", "-1"}, value_range},
         {{"--direct", "out", "set"}, "VALUE is required"},
         {{"--direct", "out", "set", "1", "2"}, "The following argument was not expected: 2"},
         {{"--direct", "out", "on", "64"}, "BIT must be a number from 0 to 63"},
         {{"--direct", "out", "flip", "1"}, "unknown command: flip"},
         {{"--direct", "lcd", "dim"}, "lcd takes on or off, not dim"},
         {{"--direct", "color", "5"}, "COLOUR is required"},
         {{"--direct", "color", "32", "1"}, "KEY must be a number from 0 to 31"},
         {{"--direct", "color", "1", "11"}, "COLOUR must be a number from 0 to 10"},
         {{"--direct", "brightness", "0x65"}, "LEVEL must be a number from 0 to 100"},
         {{"--direct", "keys", "--bogus"}, "The following argument was not expected: --bogus"},
         {{"--direct", "keys", "--count", "x"}, "--count must be a number from 0 to 4294967295"},
         {{"--direct", "status"}, "status reports on the service; it has no --direct form"}});
    // Each node's one open of this load is still there, and a command opens
    // only the node it needs.
    auto read = panelctl({"--direct", "out", "get"});
    CHECK_EQ(read.status, 0);
    CHECK_EQ(read.out, std::string("0x0000000000000000\n"));
    CHECK_EQ(read.err, std::string());
    Kmsg kmsg;
    auto colour = panelctl({"color", "5", "2", "--direct"});
    CHECK_EQ(colour.status, 0);
    CHECK_EQ(colour.out + colour.err, std::string());
    CHECK_EQ(colour_lines(kmsg), std::vector<std::string>{"key val=[5] > KEY_NULL2 val=[0]\r"});
    auto again = panelctl({"--direct", "out", "on", "1"});
    CHECK_EQ(again.status, 1);
    CHECK_EQ(again.out, std::string());
    CHECK_EQ(again.err, std::string("panelctl: cannot open /dev/tch74hc595: Device or resource "
                                    "busy; the node opens once per load of "
                                    "drv_ms_cus_tch74hc595: another program holds it (is paneld "
                                    "running?) or has held it since the module was loaded; stop "
                                    "that program, then unload and reload "
                                    "drv_ms_cus_tch74hc595\n"));
}

PANEL_TEST(tools_panelctl, direct_keys_prints_each_record_then_stops)
{
    keypad::Load load;
    REQUIRE_EQ(load.result(), 0);
    padsim::set_level(keypad::kButtonK, 0);
    keypad::turn(0, 0, 0); // phase A falls with phase B low: B leads
    keypad::turn(0, 1, 0); // phase A rises with phase B low: A leads
    auto run = panelctl({"--direct", "keys", "--idle", "0"});
    CHECK_EQ(run.status, 0);
    CHECK_EQ(run.out, std::string("K 1 (button K pressed)\n"
                                  "C 4 (encoder 0, phase B leads)\n"
                                  "C 3 (encoder 0, phase A leads)\n"));
    CHECK_EQ(run.err, std::string());
}

PANEL_TEST(tools_panelctl, direct_image_write_reaches_the_wire)
{
    shift595::Load load;
    REQUIRE_EQ(load.result(), 0);
    auto run = panelctl({"--direct", "out", "set", "0x5a5aa5a500000100"});
    CHECK_EQ(run.status, 0);
    CHECK_EQ(run.out, std::string("0x5a5aa5a500000100\n"));
    CHECK_EQ(run.err, std::string());
    // The first frame that starts after panelctl has ended carries the
    // image; bits 48-63 stay off the wire.
    const auto written = shift595::now_ns();
    auto calls = shift595::wait_for_frames(1, written, 5000);
    REQUIRE(calls.has_value());
    auto frames = shift595::frames(*calls, written);
    REQUIRE(!frames.empty());
    CHECK_EQ(frames.front().value, std::uint64_t{0xa5a500000100});
}

PANEL_TEST(tools_panelctl, direct_no_node_and_a_regular_file_in_its_place)
{
    if (is_loaded(shift595::kModule))
        unload_module(shift595::kModule);
    const std::string path = "/dev/tch74hc595";
    ::unlink(path.c_str());
    auto missing = panelctl({"--direct", "out", "get"});
    CHECK_EQ(missing.status, 1);
    CHECK_EQ(missing.out, std::string());
    CHECK_EQ(missing.err, std::string("panelctl: cannot open /dev/tch74hc595: No such file or "
                                      "directory; module drv_ms_cus_tch74hc595 is not loaded: "
                                      "load it first\n"));

    // What `echo hello > /dev/tch74hc595` leaves while the module is out.
    RemoveAtEnd remove{path};
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    REQUIRE_GE(fd, 0);
    CHECK_EQ(::write(fd, "hello\n", 6), 6L);
    ::close(fd);
    auto short_read = panelctl({"--direct", "out", "get"});
    CHECK_EQ(short_read.status, 1);
    CHECK_EQ(short_read.out, std::string());
    CHECK_EQ(short_read.err,
             std::string("panelctl: /dev/tch74hc595: short read (6 of 8 bytes)\n"
                         "panelctl: /dev/tch74hc595 is not a device node; remove it, then "
                         "reload the module\n"));
}

PANEL_TEST(tools_panelctl, through_the_service)
{
    // No service yet: the socket's name, why, and what to do.
    ::unlink(service::kSocket);
    auto absent = via_service({"out", "get"});
    CHECK_EQ(absent.status, 1);
    CHECK_EQ(absent.err, std::string("panelctl: connect to ") + service::kSocket +
                             " (is paneld running?): No such file or directory\n"
                             "panelctl: start paneld, or use --direct to open the nodes while "
                             "it is not running\n");

    service::Modules modules;
    // The keys read below wait on each record: a keypad poll every 50 ms
    // (not 5) leaves the board's CPU to the many panelctl runs.
    service::write_config("", "poll_interval_ms = 50\n");
    service::Paneld paneld;
    REQUIRE(paneld.ready());
    struct Step {
        std::vector<std::string> args;
        std::string out;
    };
    const Step steps[] = {{{"out", "set", "0x0000a5a500000000"}, "0x0000a5a500000000\n"},
                          {{"out", "on", "3"}, "0x0000a5a500000008\n"},
                          {{"out", "toggle", "47"}, "0x000025a500000008\n"},
                          {{"out", "off", "3"}, "0x000025a500000000\n"},
                          {{"lcd", "on"}, ""},
                          {{"out", "get"}, "0x000025a500000100\n"},
                          {{"lcd", "off"}, ""},
                          {{"out", "get"}, "0x000025a500000000\n"},
                          {{"brightness", "50"}, ""}};
    for (const auto &step : steps) {
        auto run = via_service(step.args);
        CHECK_EQ(run.status, 0);
        CHECK_EQ(run.out, step.out);
        CHECK_EQ(run.err, std::string());
    }
    Kmsg kmsg;
    auto colour = via_service({"color", "7", "4"});
    CHECK_EQ(colour.status, 0);
    CHECK_EQ(colour_lines(kmsg), std::vector<std::string>{"key val=[7] > KEY_NULL2 val=[0]\r"});

    // The nodes are the service's: --direct names the holder and the cure.
    auto direct = panelctl({"--direct", "out", "get"});
    CHECK_EQ(direct.status, 1);
    CHECK(direct.err.find("Device or resource busy; the node opens once per load of "
                          "drv_ms_cus_tch74hc595: another program holds it (is paneld "
                          "running?)") != std::string::npos);

    // keys: each record as the service reads it, until --count.
    ProgramRun keys;
    std::thread reader([&keys] {
        keys = via_service({"keys", "--json", "--count", "3", "--idle", "20000"});
    });
    // A button is read as a change since the last read: each level waits
    // until the service has read it, which the test's own subscription
    // tells. Until panelctl has subscribed too, the status is asked now and
    // then: each request takes the board's CPU from panelctl's start.
    panel::client::ServicePanel panel(service::kSocket);
    REQUIRE(!panel.next_key(0ms).has_value()); // subscribes
    for (int i = 0; i < 600 && panel.status().subscribers < 2; ++i)
        std::this_thread::sleep_for(50ms);
    padsim::set_level(keypad::kButtonA, 0);
    CHECK(panel.next_key(30s).has_value());
    padsim::set_level(keypad::kButtonA, 1);
    CHECK(panel.next_key(30s).has_value());
    keypad::turn(2, 0, 1);
    reader.join();
    CHECK_EQ(keys.status, 0);
    CHECK_EQ(keys.out, std::string(R"({"event":"key","code":"A","value":1})"
                                   "\n"
                                   R"({"event":"key","code":"A","value":0})"
                                   "\n"
                                   R"({"event":"key","code":"E","value":3})"
                                   "\n"));
    CHECK_EQ(keys.err, std::string());

    auto status = via_service({"status"});
    CHECK_EQ(status.status, 0);
    CHECK(status.out.starts_with("keypad node          /dev/tormel_keypad\n"
                                 "shift-register node  /dev/tch74hc595\n"
                                 "input device         /dev/input/event"));
    CHECK(status.out.find("\nrecords delivered    3\n") != std::string::npos);
    auto json = via_service({"status", "--json"});
    CHECK_EQ(json.status, 0);
    CHECK(json.out.starts_with(R"({"ok":true,"request":"status")"));
    CHECK_EQ(paneld.stop(SIGTERM), 0);
}

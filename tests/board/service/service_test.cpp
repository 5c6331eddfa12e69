// paneld on real nodes and a real uinput: the input device and its events,
// subscribers, two programs sharing the outputs, bad requests, a client
// that never reads, a clean stop that lets both modules unload, and the
// messages of a service started too early, on a busy node or with a bad
// configuration file.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/input-event-codes.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel/client/service_connection.hpp"
#include "panel/client/service_panel.hpp"
#include "panel_test.hpp"
#include "service_board.hpp"

using namespace std::chrono_literals;
using namespace panel::vmtest;
using namespace panel::vmtest::service;
using panel::client::KeyRecord;
using panel::client::ServicePanel;

namespace {

const Event syn{EV_SYN, SYN_REPORT, 0};

std::vector<Event> press_release(unsigned key)
{
    return {{EV_KEY, key, 1}, syn, {EV_KEY, key, 0}, syn};
}

} // namespace

PANEL_TEST(service, input_device_and_two_subscribers_get_every_record)
{
    Modules modules;
    write_config("[encoders.1]\nkeys = [\"KEY_UP\", \"KEY_DOWN\"]\nup = 4\n");
    Paneld paneld;
    REQUIRE(paneld.ready());
    ServicePanel panel(kSocket);
    ServicePanel second(kSocket);
    REQUIRE(!panel.next_key(0ms).has_value()); // subscribes
    REQUIRE(!second.next_key(0ms).has_value());
    const auto status = panel.status();
    note("input device " + status.input_device);
    InputReader input(status.input_device);
    CHECK_EQ(input.name(), std::string("Front panel"));
    const std::set<std::pair<unsigned, unsigned>> codes = {
        {EV_KEY, KEY_PROG1},       {EV_KEY, KEY_PROG2},        {EV_KEY, KEY_PROG3},
        {EV_REL, REL_DIAL},        {EV_KEY, KEY_UP},           {EV_KEY, KEY_DOWN},
        {EV_REL, REL_HWHEEL},      {EV_REL, REL_MISC},         {EV_KEY, KEY_VOLUMEUP},
        {EV_KEY, KEY_VOLUMEDOWN},  {EV_KEY, KEY_BRIGHTNESSUP}, {EV_KEY, KEY_BRIGHTNESSDOWN},
        {EV_KEY, KEY_CHANNELUP},   {EV_KEY, KEY_CHANNELDOWN},  {EV_KEY, KEY_NEXTSONG},
        {EV_KEY, KEY_PREVIOUSSONG}};
    CHECK_EQ(input.codes(), codes);

    // A button press and release: the service reads each change on a tick.
    padsim::set_level(keypad::kButtonK, 0);
    CHECK_EQ(input.next(2), (std::vector<Event>{{EV_KEY, KEY_PROG1, 1}, syn}));
    padsim::set_level(keypad::kButtonK, 1);
    CHECK_EQ(input.next(2), (std::vector<Event>{{EV_KEY, KEY_PROG1, 0}, syn}));

    // Encoder 0 on REL_DIAL (3 up), encoder 1 as keys (4 up), encoder 4 as
    // the volume keys (3 up); each encoder's phase A starts high.
    keypad::turn(0, 0, 0); // 4: down
    keypad::turn(0, 1, 0); // 3: up
    keypad::turn(1, 0, 0); // 4: up
    keypad::turn(1, 1, 0); // 3: down
    keypad::turn(4, 0, 1); // 3: up
    keypad::turn(4, 1, 1); // 4: down
    std::vector<Event> steps = {{EV_REL, REL_DIAL, -1}, syn, {EV_REL, REL_DIAL, 1}, syn};
    for (unsigned key : {KEY_UP, KEY_DOWN, KEY_VOLUMEUP, KEY_VOLUMEDOWN})
        for (const auto &event : press_release(key))
            steps.push_back(event);
    CHECK_EQ(input.next(steps.size()), steps);

    // Both subscribers receive every record in order: those above, then a
    // burst of 80 steps over all eight encoders.
    std::vector<KeyRecord> expected = {{'K', 1}, {'K', 0}, {'C', 4}, {'C', 3},
                                       {'D', 4}, {'D', 3}, {'G', 3}, {'G', 4}};
    for (int round = 0; round < 10; ++round)
        for (int e = 0; e < keypad::kEncoders; ++e) {
            const int a = round % 2 == 0 ? 0 : 1;
            const int b = (round / 2 + e) % 2;
            keypad::turn(e, a, b);
            expected.push_back({keypad::encoder_code(e), keypad::step_value(a, b)});
        }
    for (ServicePanel *subscriber : {&panel, &second}) {
        std::vector<KeyRecord> got;
        while (got.size() < expected.size()) {
            auto record = subscriber->next_key(10s);
            if (!record)
                break;
            got.push_back(*record);
        }
        CHECK_EQ(got.size(), expected.size());
        CHECK(got == expected);
    }
    const auto after = panel.status();
    CHECK_EQ(after.records, expected.size());
    CHECK_EQ(after.subscribers, 2u);
}

// Without the service two programs cannot even open the node (the second
// gets EBUSY); what they can do is share one open file, as two threads do
// in a_node_held_by_another_program_is_named_with_the_cure: each reads the
// image, changes its own 16 bits (a counter) and writes the image back, and
// the log shows how many of those changes the other thread's writes undid
// (691 to 907 of 2000 in four runs with 1000 changes per thread). Through the service, which
// applies each change whole and one at a time, none is lost.
namespace {

std::uint64_t read_image(int fd)
{
    std::uint64_t image = 0;
    if (::pread(fd, &image, sizeof(image), 0) != 8) // little-endian board
        return ~0ULL;
    return image;
}

void count_directly(int fd, int shift)
{
    for (int n = 0; n < 500; ++n) {
        std::uint64_t image = read_image(fd);
        std::uint64_t field = (image >> shift & 0xffff) + 1;
        image = (image & ~(0xffffULL << shift)) | field << shift;
        if (::pwrite(fd, &image, sizeof(image), 0) != 8)
            return;
    }
}

} // namespace

PANEL_TEST(service, two_programs_toggling_different_bits_keep_each_others_changes)
{
    Modules modules;
    write_config("", kNoKeyPolling);
    Paneld paneld;
    REQUIRE(paneld.ready());
    const std::uint64_t masks[2] = {0x0000'0000'0000'00ffULL, 0x0000'00ff'0000'0000ULL};
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        if (children[i] == 0) {
            int wrong = 0;
            try {
                // Requests go out 50 at a time before their replies are
                // read, as a busy program's would (in one send: a send is a
                // costly call on the board); each reply's image must still
                // hold this program's bits as it left them.
                panel::client::ServiceConnection connection(kSocket);
                const std::string toggle =
                    R"({"request":"toggle_bits","mask":)" + std::to_string(masks[i]) + "}";
                std::string fifty = toggle;
                for (int n = 1; n < 50; ++n)
                    fifty += "\n" + toggle;
                std::uint64_t mine = 0;
                for (int batch = 0; batch < 20; ++batch) {
                    connection.send_request(fifty); // the last line's newline added
                    for (int n = 0; n < 50; ++n) {
                        mine ^= masks[i];
                        const std::string reply = connection.next_reply();
                        const auto at = reply.find("\"image\":");
                        const std::uint64_t image =
                            at == std::string::npos ? ~mine : std::stoull(reply.substr(at + 8));
                        wrong += (image & masks[i]) != mine;
                    }
                }
                // End with this program's bits set.
                ServicePanel panel(kSocket);
                wrong += (panel.set_bits(masks[i]) & masks[i]) != masks[i];
            } catch (const std::exception &error) {
                std::fprintf(stderr, "toggler %d: %s\n", i, error.what());
                _exit(100);
            }
            _exit(wrong > 99 ? 99 : wrong);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        REQUIRE_EQ(waitpid(child, &status, 0), child);
        CHECK(WIFEXITED(status));
        CHECK_EQ(WEXITSTATUS(status), 0);
    }
    ServicePanel panel(kSocket);
    CHECK_EQ(panel.read_image(), masks[0] | masks[1]);
}

PANEL_TEST(service, bad_requests_and_a_client_that_never_reads)
{
    Modules modules;
    write_config("max_line = 128\nmax_queued_lines = 4\n", kNoKeyPolling);
    Paneld paneld;
    REQUIRE(paneld.ready());
    panel::client::ServiceConnection connection(kSocket);
    CHECK_EQ(connection.request(R"({"request":"color","key":40,"color":1})"),
             std::string(
                 R"j({"ok":false,"request":"color","error":"key 40 is out of range (0 to 31)"})j"));
    CHECK_EQ(connection.request(std::string(500, ' ')),
             std::string(R"({"ok":false,"error":"line longer than 128 bytes"})"));
    CHECK_EQ(connection.request(R"({"request":"brightness","level":40})"),
             std::string(R"({"ok":true,"request":"brightness"})"));

    // A client that asks and never reads: its replies fill the socket, then
    // its queue, and the service lets it go; the others are served all along.
    const int stuck = connect_to(kSocket);
    const std::string ask = "{\"request\":\"status\"}\n";
    std::string burst;
    for (int i = 0; i < 200; ++i)
        burst += ask;
    bool dropped = false;
    for (int round = 0; round < 500 && !dropped; ++round) {
        if (::send(stuck, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN)
            dropped = true;
        dropped = dropped || paneld.log().find("does not read") != std::string::npos ||
                  paneld.wait_for_log("does not read", 10ms);
        CHECK_EQ(connection.request(R"({"request":"get"})").substr(0, 10),
                 std::string(R"({"ok":true)"));
    }
    CHECK(dropped);
    CHECK(paneld.wait_for_log("does not read what it is sent"));
    ::close(stuck);
}

PANEL_TEST(service, sigterm_stops_cleanly_and_both_modules_unload)
{
    Modules modules;
    write_config("", kNoKeyPolling);
    Paneld paneld;
    REQUIRE(paneld.ready());
    const std::string devnode = ServicePanel(kSocket).status().input_device;
    // In use: the kernel refuses to unload a module whose node is open
    // (EWOULDBLOCK for the harness's non-blocking unload).
    CHECK_EQ(unload_module(kKeypadModule), -EWOULDBLOCK);
    CHECK_EQ(paneld.stop(SIGTERM), 0);
    struct stat st {};
    CHECK_NE(::lstat(kSocket, &st), 0);
    CHECK_NE(::access(devnode.c_str(), F_OK), 0);
    CHECK_EQ(unload_module(kKeypadModule), 0);
    CHECK_EQ(unload_module(kShiftModule), 0);
    note(paneld.log());
}

PANEL_TEST(service, started_before_the_modules_says_so_and_waits_with_wait)
{
    Modules modules(false);
    // --wait tries again every 200 ms here (not every second): the start
    // follows the load soon, and the tries take little of the load's CPU.
    write_config("", std::string(kNoKeyPolling) + "wait_retry_ms = 200\n");
    {
        Paneld paneld;
        CHECK_EQ(paneld.wait_exit(), 1);
        CHECK_EQ(paneld.log(),
                 std::string("paneld: error: not starting: cannot open /dev/tormel_keypad: No "
                             "such file or directory; module drv_ms_cus_tormel_keypad is not "
                             "loaded: load it first\n"));
    }
    Paneld waiting({"--config", kConfig, "--wait"});
    REQUIRE(waiting.wait_for_log("waiting (--wait)"));
    padsim::reset();
    REQUIRE_EQ(modules.load(), 0);
    CHECK(waiting.ready());
    CHECK_EQ(ServicePanel(kSocket).read_image(), 0u);
    CHECK_EQ(waiting.stop(SIGINT), 0);
}

PANEL_TEST(service, a_node_held_by_another_program_is_named_with_the_cure)
{
    Modules modules;
    write_config();
    // The node opened (and closed again) by a program of its own, which
    // shows what two threads sharing it lose; opened once in this load, it
    // is busy for good.
    int fd = ::open("/dev/tch74hc595", O_RDWR | O_CLOEXEC);
    REQUIRE(fd >= 0);
    std::thread a(count_directly, fd, 0);
    std::thread b(count_directly, fd, 32);
    a.join();
    b.join();
    const std::uint64_t image = read_image(fd);
    const auto kept = static_cast<unsigned>((image & 0xffff) + (image >> 32 & 0xffff));
    note("without the service: " + std::to_string(1000 - kept) +
         " of 1000 read-modify-write changes of two threads on one open node were lost");
    ::close(fd);
    Paneld paneld;
    CHECK_EQ(paneld.wait_exit(), 1);
    CHECK(paneld.log().find("cannot open /dev/tch74hc595: Device or resource busy; the node "
                            "opens once per load of drv_ms_cus_tch74hc595") != std::string::npos);
    note(paneld.log());
}

PANEL_TEST(service, a_bad_configuration_file_stops_the_start)
{
    write_config("mode = \"rw\"\n");
    Paneld paneld;
    CHECK_EQ(paneld.wait_exit(), 1);
    CHECK_EQ(paneld.log(), std::string("paneld: error: not starting: ") + kConfig +
                               ":3: socket.mode (e.g. 0o660) must be an integer\n");
}

// Load and unload each module many times (the count is a setting), between
// the two sometimes nothing, sometimes an open with a read and a write; after
// every unload the device number, the class, the node and (keypad) the eight
// interrupt lines must be gone, checked each time. The run's final leak
// check scans kmemleak once all cycles are done.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "reliability_board.hpp"
#include "shift595_board.hpp"
#include "sysinfo.hpp"

using namespace panel::vmtest;
namespace rel = panel::vmtest::reliability;

namespace {

// Opens the node, reads and writes once, closes; "" or what went wrong.
std::string use_node(const char *node, std::size_t read_count, const std::vector<std::uint8_t> &out)
{
    const int fd = ::open(("/dev/" + std::string(node)).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return "open: errno " + std::to_string(errno);
    std::uint8_t in[16] = {};
    std::string what;
    if (::read(fd, in, read_count) < 0)
        what = "read: errno " + std::to_string(errno);
    else if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
        what = "write: errno " + std::to_string(errno);
    ::close(fd);
    return what;
}

struct Tally {
    unsigned cycles = 0;
    unsigned failed = 0;
    std::string first; // the first failure, with its cycle

    void fail(unsigned cycle, const std::string &what)
    {
        if (failed++ == 0)
            first = "cycle " + std::to_string(cycle) + ": " + what;
    }
};

} // namespace

PANEL_TEST(reliability, keypad_load_cycles_release_everything_each_time)
{
    const auto cycles = static_cast<unsigned>(rel::setting("cycles", 2));
    Kmsg kmsg;
    Tally t;
    for (unsigned i = 0; i < cycles; ++i) {
        keypad::Load load;
        if (load.result() != 0) {
            t.fail(i, "load returned " + std::to_string(load.result()));
            break;
        }
        if (rel::requested_encoder_lines().size() != keypad::kEncoders)
            t.fail(i, "not all eight interrupt lines requested after load");
        if (i % 2 == 0) {
            const auto what = use_node(keypad::kNode, 2, {1, 0x40});
            if (!what.empty())
                t.fail(i, what);
        }
        if (const int r = load.unload(); r != 0) {
            t.fail(i, "unload returned " + std::to_string(r));
            break;
        }
        if (!keypad::nothing_registered())
            t.fail(i, "node, class, device number or interrupt row left after unload");
        if (!rel::requested_encoder_lines().empty())
            t.fail(i, "an encoder interrupt line still requested after unload");
        t.cycles++;
    }
    note("keypad: " + std::to_string(t.cycles) + " load/unload cycles, " +
         std::to_string(t.failed) + " failed checks" + (t.first.empty() ? "" : "; " + t.first));
    CHECK_EQ(t.cycles, cycles);
    CHECK_EQ(t.failed, 0u);
    CHECK_EQ(rel::fault_lines(kmsg.collect()), std::vector<std::string>{});
}

PANEL_TEST(reliability, shift595_load_cycles_release_everything_each_time)
{
    // Each load holds the start-up blink (about 2 s): one by default.
    const auto cycles = static_cast<unsigned>(rel::setting("cycles", 1));
    Kmsg kmsg;
    Tally t;
    for (unsigned i = 0; i < cycles; ++i) {
        shift595::Load load;
        if (load.result() != 0) {
            t.fail(i, "load returned " + std::to_string(load.result()));
            break;
        }
        if (threads_by_comm(shift595::kThread).size() != 1)
            t.fail(i, "no refresh thread after load");
        if (i % 2 == 0) {
            const auto what = use_node(shift595::kNode, 8, {1, 2, 3, 4, 5, 6, 7, 8});
            if (!what.empty())
                t.fail(i, what);
        }
        if (const int r = load.unload(); r != 0) {
            t.fail(i, "unload returned " + std::to_string(r));
            break;
        }
        if (char_major(shift595::kNode) || class_exists(shift595::kClass) ||
            stat_dev(shift595::kNode))
            t.fail(i, "device number, class or node left after unload");
        if (!threads_by_comm(shift595::kThread).empty())
            t.fail(i, "refresh thread left after unload");
        t.cycles++;
    }
    note("shift595: " + std::to_string(t.cycles) + " load/unload cycles, " +
         std::to_string(t.failed) + " failed checks" + (t.first.empty() ? "" : "; " + t.first));
    CHECK_EQ(t.cycles, cycles);
    CHECK_EQ(t.failed, 0u);
    CHECK_EQ(rel::fault_lines(kmsg.collect()), std::vector<std::string>{});
}

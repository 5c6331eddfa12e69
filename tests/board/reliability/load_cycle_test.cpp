// Load and unload each module many times (the count is a setting), between
// the two sometimes nothing, sometimes an open with a read and a write; after
// every unload the device number, the class, the node and (keypad) the eight
// interrupt lines must be gone, checked each time. The run's final leak
// check scans kmemleak once all cycles are done.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// What one module's cycles do and check: the node's read and write, and
// what must hold after a load and after an unload ("" or what is wrong).
struct Cycling {
    const char *module; // for the note
    const char *node;
    std::size_t read_count;
    std::vector<std::uint8_t> write;
    std::function<std::string()> after_load;
    std::function<std::string()> after_unload;
};

// Loads and unloads @cycles times as @how says; checks every cycle, then
// that all cycles ran, none failed and the kernel logged no fault.
template <typename Load> void run_cycles(const Cycling &how, unsigned cycles)
{
    Kmsg kmsg;
    unsigned done = 0, failed = 0;
    std::string first; // the first failure, with its cycle
    auto fail = [&](unsigned cycle, const std::string &what) {
        if (failed++ == 0)
            first = "cycle " + std::to_string(cycle) + ": " + what;
    };
    for (unsigned i = 0; i < cycles; ++i) {
        Load load;
        if (load.result() != 0) {
            fail(i, "load returned " + std::to_string(load.result()));
            break;
        }
        if (const auto what = how.after_load(); !what.empty())
            fail(i, what);
        if (i % 2 == 0) {
            if (const auto what = use_node(how.node, how.read_count, how.write); !what.empty())
                fail(i, what);
        }
        if (const int r = load.unload(); r != 0) {
            fail(i, "unload returned " + std::to_string(r));
            break;
        }
        if (const auto what = how.after_unload(); !what.empty())
            fail(i, what);
        done++;
    }
    note(std::string(how.module) + ": " + std::to_string(done) + " load/unload cycles, " +
         std::to_string(failed) + " failed checks" + (first.empty() ? "" : "; " + first));
    CHECK_EQ(done, cycles);
    CHECK_EQ(failed, 0u);
    CHECK_EQ(rel::fault_lines(kmsg.collect()), std::vector<std::string>{});
}

} // namespace

PANEL_TEST(reliability, keypad_load_cycles_release_everything_each_time)
{
    run_cycles<keypad::Load>(
        {"keypad",
         keypad::kNode,
         2,
         {1, 0x40},
         [] {
             return rel::requested_encoder_lines().size() == keypad::kEncoders
                        ? ""
                        : "not all eight interrupt lines requested after load";
         },
         [] {
             if (!keypad::nothing_registered())
                 return "node, class, device number or interrupt row left after unload";
             if (!rel::requested_encoder_lines().empty())
                 return "an encoder interrupt line still requested after unload";
             return "";
         }},
        static_cast<unsigned>(rel::setting("cycles", 2)));
}

PANEL_TEST(reliability, shift595_load_cycles_release_everything_each_time)
{
    // Each load holds the start-up blink (about 2 s): one by default.
    run_cycles<shift595::Load>({"shift595",
                                shift595::kNode,
                                8,
                                {1, 2, 3, 4, 5, 6, 7, 8},
                                [] {
                                    return threads_by_comm(shift595::kThread).size() == 1
                                               ? ""
                                               : "no refresh thread after load";
                                },
                                [] {
                                    if (char_major(shift595::kNode) ||
                                        class_exists(shift595::kClass) || stat_dev(shift595::kNode))
                                        return "device number, class or node left after unload";
                                    if (!threads_by_comm(shift595::kThread).empty())
                                        return "refresh thread left after unload";
                                    return "";
                                }},
                               static_cast<unsigned>(rel::setting("cycles", 1)));
}

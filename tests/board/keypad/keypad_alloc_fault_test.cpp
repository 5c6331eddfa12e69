// Every allocation of the keypad module's load failed in turn, counted from
// its init (the pad stand-in sets the loading task's fail-nth counter): each
// attempt loads, with what it could not get passed over, or fails with a
// negative error and leaves nothing registered. A load that goes on without
// its command buffer still takes writes: each returns its count, runs no
// command, and leaves the write path as it found it (lockdep reports a lock
// a write kept when the test's process exits); its encoder interrupts are
// requested and its buttons read as ever.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::keypad;

namespace {

// Every write still returns its count and runs nothing (a command of zeros
// would log key 0); the encoder interrupts and the buttons need no buffer.
void check_works_without_buffer(Node &node, Kmsg &kmsg)
{
    const std::vector<std::vector<std::uint8_t>> writes = {
        {1, 50}, {}, std::vector<std::uint8_t>(100, 0)};
    for (const auto &bytes : writes)
        CHECK_EQ(node.write(bytes), static_cast<long>(bytes.size()));
    const auto &log = kmsg.collect();
    CHECK(std::none_of(log.begin(), log.end(),
                       [](const KmsgRecord &r) { return r.text.starts_with("key val="); }));
    CHECK_EQ(mdrv_interrupt_rows(), kEncoders);
    padsim::set_level(kButtonA, 0);
    CHECK_EQ(node.read_record(), (std::optional<std::pair<std::uint8_t, std::uint8_t>>{{'A', 1}}));
    padsim::set_level(kButtonA, 1);
}

// What one attempt of the walk found.
enum class Attempt { failed, loaded, loaded_without_buffer };

// Fails the load's @nth allocation: the load fails cleanly, or it goes on,
// and then a colour command shows whether it has its command buffer (the
// command logs its key when it runs); without one, every write still works.
// @injected: whether the nth allocation came at all.
Attempt load_failing(int nth, bool &injected)
{
    padsim::arm_fail_nth(kModule, nth);
    const int result = load_module(kModuleFile);
    // Nothing left of the count means the nth allocation was failed
    // (or the load ended before the init could report).
    auto left = padsim::fail_nth_left();
    injected = !left || *left == 0;
    if (result != 0) {
        CHECK_LT(result, 0);
        CHECK(nothing_registered());
        CHECK(!is_loaded(kModule));
        return Attempt::failed;
    }
    Attempt found = Attempt::loaded;
    {
        Node node;
        CHECK_EQ(node.open_error(), 0);
        Kmsg kmsg;
        CHECK_EQ(node.write({0, 5, 1}), 3L);
        bool ran = false;
        for (const auto &r : kmsg.collect())
            ran = ran || r.text.starts_with("key val=[5]");
        if (!ran) {
            note("no command buffer at " + std::to_string(nth) + ": the write ran nothing");
            found = Attempt::loaded_without_buffer;
            check_works_without_buffer(node, kmsg);
        }
    }
    CHECK_EQ(unload_module(kModule), 0);
    return found;
}

} // namespace

PANEL_TEST(keypad_alloc_fault, every_allocation_of_the_load_failed_in_turn)
{
    // Each attempt either loads, with whatever it could not get passed
    // over, or fails cleanly; the last one injects no failure at all. What
    // an attempt leaks, the run's leak check at the end reports. The walk
    // looks at the load's result and at what it left behind, not at its log
    // or pad calls, so it loads the module itself rather than through Load
    // (which captures both, a tenth of a second per attempt on the board).
    if (is_loaded(kModule))
        unload_module(kModule);
    int failed_loads = 0, loads_without_buffer = 0, last = 0;
    for (int nth = 1; nth < 200; ++nth) {
        bool injected = false;
        const Attempt found = load_failing(nth, injected);
        failed_loads += found == Attempt::failed;
        loads_without_buffer += found == Attempt::loaded_without_buffer;
        if (!injected) {
            note("no allocation failed at " + std::to_string(nth) + ": done");
            CHECK(found != Attempt::failed);
            last = nth;
            break;
        }
    }
    // The kernel's own allocations in the load (sysfs, kobject names) are
    // not always as many from one attempt to the next: one more before the
    // command buffer in one attempt and one fewer in the next, and the walk
    // steps over the buffer. Its path is walked again until a load goes on
    // without it (three rounds at most).
    for (int round = 0; round < 3 && loads_without_buffer == 0; ++round) {
        note("no load went on without its command buffer: walking again");
        for (int nth = 1; nth < last && loads_without_buffer == 0; ++nth) {
            bool injected = false;
            loads_without_buffer += load_failing(nth, injected) == Attempt::loaded_without_buffer;
        }
    }
    padsim::clear_faults();
    // The pad calls of the walk's loads are no later test's.
    padsim::clear_trace();
    CHECK_GT(failed_loads, 0);
    CHECK_GT(loads_without_buffer, 0);
}

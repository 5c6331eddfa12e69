// Load and unload of the keypad module: messages, node, class, pad set-up
// order, what unload gives back, and loading again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "sysinfo.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::keypad;
using panel::PadOp;

namespace {

// Puts level and text into one string, so a single comparison checks both: a level 6 record reads
// "6 Class created successfully 1".
std::string text_of(const KmsgRecord &r) { return std::to_string(r.level) + " " + r.text; }

} // namespace

PANEL_TEST(keypad_load, logs_registration_and_makes_minor_0_of_a_dynamic_major)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    // The major is picked at load time, so the test looks it up first and builds the expected log
    // line from it.
    auto major = char_major(kNode);
    REQUIRE(major.has_value());
    std::vector<std::string> expected = {"6 Registered correctly with major number " +
                                             std::to_string(*major),
                                         "6 Class created successfully 1"};
    std::vector<std::string> got;
    for (const auto &r : load.log())
        got.push_back(text_of(r));
    CHECK_EQ(got, expected);
    CHECK(class_exists(kClass));
    auto dev = stat_dev(kNode);
    REQUIRE(dev.has_value());
    CHECK(dev->is_char());
    CHECK_EQ(dev->major, *major);
    CHECK_EQ(dev->minor, 0u);
}

PANEL_TEST(keypad_load, sets_up_pads_in_the_documented_order)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    // The whole sequence is compared, so order counts as much as content. With eight encoders it
    // comes to 1 + 16 + 16 + 8 + 8 + 4 = 53 calls. The loops stay separate because each stage
    // covers all its pads before the next begins: every phase A pad is read before the first one
    // becomes an interrupt.
    std::vector<std::pair<PadOp, int>> expected = {{PadOp::init, 0}};
    for (int pad = 54; pad <= 69; ++pad)
        expected.emplace_back(PadOp::set, pad);
    for (int pad = 54; pad <= 69; ++pad)
        expected.emplace_back(PadOp::odn, pad);
    for (int e = 0; e < kEncoders; ++e)
        expected.emplace_back(PadOp::read, phase_a_pad(e));
    for (int e = 0; e < kEncoders; ++e)
        expected.emplace_back(PadOp::to_irq, phase_a_pad(e));
    expected.insert(expected.end(),
                    {{PadOp::set, 70}, {PadOp::set, 71}, {PadOp::odn, 70}, {PadOp::odn, 71}});
    std::vector<std::pair<PadOp, int>> got;
    for (const auto &call : load.pad_calls())
        got.emplace_back(call.op, call.pad);
    CHECK(got == expected);
    CHECK_EQ(got.size(), expected.size());
    // The key LED chain's pads and button K's pad are never set up.
    for (const auto &call : load.pad_calls())
        CHECK(call.pad != 139 && call.pad != 140 && call.pad != kButtonK);
}

PANEL_TEST(keypad_load, unload_gives_everything_back_and_logs_last)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    CHECK_EQ(mdrv_interrupt_rows(), kEncoders);
    // Opened just before the unload, so that the load's own messages stay out of the collected
    // log.
    Kmsg kmsg;
    REQUIRE_EQ(load.unload(), 0);
    const auto log = logged_by_this_thread(kmsg.collect());
    REQUIRE(!log.empty());
    CHECK_EQ(log.back().text, std::string("keypad_driver_exit!"));
    CHECK_EQ(log.back().level, 6);
    CHECK(!char_major(kNode).has_value());
    CHECK(!class_exists(kClass));
    CHECK(!stat_dev(kNode).has_value());
    // The row count was kEncoders after the load, so 0 here shows that unload gave back every one.
    CHECK_EQ(mdrv_interrupt_rows(), 0);
    for (const auto &line : padsim::irq_lines())
        CHECK(!line.requested);
}

PANEL_TEST(keypad_load, loads_again_with_a_fresh_node_and_queue)
{
    {
        Load first;
        REQUIRE_EQ(first.result(), 0);
        // Declared after the Load, so it is destroyed first: the node closes before the module
        // unloads. The other way round the unload would meet an open node and be refused.
        Node node;
        REQUIRE_EQ(node.open_error(), 0);
        turn(0, 0, 0); // left queued at unload
    }
    Load second;
    REQUIRE_EQ(second.result(), 0);
    CHECK_EQ(mdrv_interrupt_rows(), kEncoders);
    Node node;
    CHECK_EQ(node.open_error(), 0);
    // A step kept from the first load would come out here as a record.
    CHECK(node.drain().empty());
}

PANEL_TEST(keypad_load, unload_is_refused_while_the_node_is_open)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    {
        Node node;
        REQUIRE_EQ(node.open_error(), 0);
        // Calls unload_module directly while the descriptor is open; either errno counts as a
        // refusal, and the module must still be loaded afterwards.
        int rc = unload_module(kModule);
        CHECK(rc == -EBUSY || rc == -EAGAIN);
        CHECK(is_loaded(kModule));
    }
    // The inner scope has closed the node by now, so the same unload goes through.
    CHECK_EQ(load.unload(), 0);
}

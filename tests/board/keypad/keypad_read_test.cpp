// Reads of the keypad node: button polling, its order and values, queued
// encoder records behind button changes, counts, faults, and the one open.
#include <cerrno>
#include <unistd.h>

#include "keypad_board.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::keypad;
using panel::PadOp;

namespace {

using Record = std::pair<std::uint8_t, std::uint8_t>;

// Keeps the pads of the read calls in call order and drops other operations, so a test sees just
// the polling.
std::vector<int> pads_read(const std::vector<panel::PadCall> &calls)
{
    std::vector<int> pads;
    for (const auto &call : calls)
        if (call.op == PadOp::read)
            pads.push_back(call.pad);
    return pads;
}

} // namespace

PANEL_TEST(keypad_read, nothing_to_report_right_after_load)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    // A result of 0 with no bytes is how the node says that nothing changed; the read does not
    // wait for an event.
    auto r = node.read(2);
    CHECK_EQ(r.result, 0);
    CHECK(r.bytes.empty());
}

PANEL_TEST(keypad_read, buttons_held_at_load_are_reported_by_the_first_read)
{
    struct Case {
        const char *name;
        PadLevels levels;
        Record first;
    };
    // Load does not read the buttons: every button starts out as released.
    const Case cases[] = {{"K held", {{kButtonK, 0}}, {'K', 1}},
                          {"A held", {{kButtonA, 0}}, {'A', 1}}};
    for (const auto &c : cases) {
        note(c.name);
        Load load(c.levels);
        REQUIRE_EQ(load.result(), 0);
        Node node;
        CHECK_EQ(node.read_record(), std::optional<Record>(c.first));
        // The first read also stored the new state, so a button that is still held is not reported
        // twice.
        CHECK_EQ(node.read(2).result, 0);
    }
}

PANEL_TEST(keypad_read, press_and_release_and_polling_order)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    padsim::set_level(kButtonA, 0);
    CHECK_EQ(node.read_record(), (std::optional<Record>{{'A', 1}}));
    padsim::set_level(kButtonA, 1);
    CHECK_EQ(node.read_record(), (std::optional<Record>{{'A', 0}}));
    // Two changes before one read: K first, then B, one per read.
    padsim::set_level(kButtonB, 0);
    // K goes down after B and is still reported first: the polling order decides, not the order of
    // the presses.
    padsim::set_level(kButtonK, 0);
    CHECK_EQ(node.read_record(), (std::optional<Record>{{'K', 1}}));
    CHECK_EQ(node.read_record(), (std::optional<Record>{{'B', 1}}));
    CHECK_EQ(node.read(2).result, 0);
    // Any level other than 0 counts as released.
    padsim::set_level(kButtonB, 7);
    CHECK_EQ(node.read_record(), (std::optional<Record>{{'B', 0}}));
}

PANEL_TEST(keypad_read, reads_pads_k_a_b_and_stops_at_the_first_change)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    // Empties the call list, since loading already read the phase A pads and those reads would
    // show up in the first comparison.
    take_pad_calls();
    node.read(2);
    // With no change to stop at, the read goes through all three buttons.
    CHECK_EQ(pads_read(take_pad_calls()), (std::vector<int>{147, 70, 71}));
    padsim::set_level(kButtonK, 0);
    node.read(2);
    CHECK_EQ(pads_read(take_pad_calls()), (std::vector<int>{147}));
    padsim::set_level(kButtonA, 0);
    node.read(2);
    // K is still down but was already reported, so it no longer counts as a change. Polling goes
    // on to A at pad 70 and stops there, before B at 71.
    CHECK_EQ(pads_read(take_pad_calls()), (std::vector<int>{147, 70}));
}

PANEL_TEST(keypad_read, queued_encoder_records_wait_behind_button_changes)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    // Encoder 3 reports as 'F', counting from 'C' for encoder 0. Levels 0 and 0 are equal and give
    // value 4; levels 1 and 0 differ and give 3.
    turn(3, 0, 0);
    turn(3, 1, 0);
    padsim::set_level(kButtonK, 0);
    CHECK_EQ(node.read_record(), (std::optional<Record>{{'K', 1}}));
    padsim::set_level(kButtonK, 1);
    CHECK_EQ(node.read_record(), (std::optional<Record>{{'K', 0}}));
    // Both steps came before the button changes, yet they come out after them, complete and in the
    // order they were made.
    CHECK_EQ(node.drain(), (std::vector<Record>{{'F', 4}, {'F', 3}}));
}

PANEL_TEST(keypad_read, count_decides_the_bytes_copied_not_the_result)
{
    struct Case {
        std::size_t count;
        std::vector<std::uint8_t> delivered;
    };
    const Case cases[] = {{0, {}}, {1, {'K'}}, {2, {'K', 1}}, {64, {'K', 1}}};
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    // Flips after each case so that every pass makes a fresh change of K: counts 0 and 2 see a
    // press, counts 1 and 64 a release.
    int level = 0;
    for (const auto &c : cases) {
        note("count " + std::to_string(c.count));
        padsim::set_level(kButtonK, level);
        auto r = node.read(c.count);
        CHECK_EQ(r.result, 2);
        std::vector<std::uint8_t> want = c.delivered;
        // Only a two-byte delivery includes the value, so the table's 1 is replaced by the one for
        // this pass: 1 for count 2 at level 0, 0 for count 64 at level 1.
        if (want.size() == 2)
            want[1] = level == 0 ? 1 : 0;
        CHECK_EQ(r.bytes, want);
        // The record is used up whatever was copied.
        CHECK_EQ(node.read(2).result, 0);
        level ^= 1;
    }
}

PANEL_TEST(keypad_read, a_fault_uses_the_record_up)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    Node node;
    padsim::set_level(kButtonK, 0);
    errno = 0;
    // Calls read directly to pass an address that is not mapped. The change is noted before the
    // copy fails, so the next read finds nothing.
    long got = ::read(node.fd(), unmapped_address(), 2);
    CHECK_EQ(got, -1L);
    CHECK_EQ(errno, EFAULT);
    CHECK_EQ(node.read(2).result, 0);
    // The same for a queued record.
    turn(0, 0, 0);
    got = ::read(node.fd(), unmapped_address(), 2);
    CHECK_EQ(got, -1L);
    CHECK_EQ(node.read(2).result, 0);
}

PANEL_TEST(keypad_read, the_node_opens_once_per_load)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    {
        Node first;
        CHECK_EQ(first.open_error(), 0);
        Node second;
        CHECK_EQ(second.open_error(), -EBUSY);
    }
    // Both earlier objects are gone, yet the open is still refused: closing does not free the
    // node, only a new load does.
    Node after_close;
    CHECK_EQ(after_close.open_error(), -EBUSY);
}

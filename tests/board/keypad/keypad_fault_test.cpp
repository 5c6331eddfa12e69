// The keypad module when the kernel or the pad driver says no: registration
// failures, an interrupt number that is an error, and an interrupt already
// taken. (Every allocation of the load failed in turn: keypad_alloc_fault.)
#include <cerrno>
#include <string>

#include "keypad_board.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"
#include "sysinfo.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::keypad;

namespace {

constexpr const char *kSquatter = "panel_squatter";

std::vector<std::string> logged(const Load &load)
{
    std::vector<std::string> lines;
    for (const auto &r : load.log())
        lines.push_back(std::to_string(r.level) + " " + r.text);
    return lines;
}

// The part of a registration line before its number.
std::string without_number(const std::string &line)
{
    // The search starts at index 2 to pass over the level digit and space that logged() puts in
    // front. "6 Registered correctly with major number 240" is cut just before 240, since the
    // major differs from run to run.
    auto digit = line.find_first_of("-0123456789", 2);
    return digit == std::string::npos ? line : line.substr(0, digit);
}

} // namespace

// The squatter module owns the class name first, so the keypad gets its major number and then
// fails at the class. The two expected lines show that order. The inner scope ends the Load before
// the squatter is unloaded.
PANEL_TEST(keypad_fault, a_class_of_the_same_name_fails_the_load)
{
    REQUIRE_EQ(load_module("panel_squatter.ko", std::string("class_name=") + kClass), 0);
    {
        Load load;
        CHECK_EQ(load.result(), -EEXIST);
        auto lines = logged(load);
        std::vector<std::string> mine;
        for (const auto &l : lines)
            if (l.find("major number") != std::string::npos ||
                l.find("Failed") != std::string::npos ||
                l.find("Class created") != std::string::npos)
                mine.push_back(without_number(l));
        CHECK_EQ(mine, (std::vector<std::string>{"6 Registered correctly with major number ",
                                                 "1 Failed to create class"}));
        // nothing_registered() would not do here: the squatter's class of the same name still
        // exists, so the major and the interrupts are checked one by one.
        CHECK(!char_major(kNode).has_value());
        CHECK_EQ(mdrv_interrupt_rows(), 0);
    }
    CHECK_EQ(unload_module(kSquatter), 0);
}

PANEL_TEST(keypad_fault, no_free_major_fails_the_load_with_the_kernels_error)
{
    // With the majors used up, registration itself fails; the -16 in the log text is the same
    // error as the -EBUSY the load returns.
    REQUIRE_EQ(load_module("panel_squatter.ko", "fill_majors=1"), 0);
    {
        Load load;
        CHECK_EQ(load.result(), -EBUSY);
        bool seen = false;
        for (const auto &r : load.log())
            if (r.text == "Failed to register device, error code: -16") {
                seen = true;
                CHECK_EQ(r.level, 1);
            }
        CHECK(seen);
        CHECK(nothing_registered());
    }
    CHECK_EQ(unload_module(kSquatter), 0);
}

PANEL_TEST(keypad_fault, an_irq_number_that_is_an_error_skips_that_encoder)
{
    // The reset comes first and the Load takes the board as it is, since a fresh one would erase
    // the injected failure. Pad 58 is phase A of encoder 2 (54 + 2 * 2).
    padsim::reset();
    padsim::fail_to_irq(58, -22);
    Load load({}, Board::as_is);
    CHECK_EQ(load.result(), 0);
    std::vector<std::string> errors;
    for (const auto &r : load.log())
        if (r.level == 3)
            errors.push_back(r.text);
    // One failure logs two errors: the lookup reports -22, then the claim is still tried with -22
    // as the interrupt number and reports its own error, whose value is left open.
    REQUIRE_EQ(errors.size(), 2u);
    CHECK_EQ(errors[0], std::string("Unable to get irq number for GPIO 58, error -22"));
    CHECK(errors[1].starts_with("Unable to claim irq -22; error -"));
    CHECK_EQ(mdrv_interrupt_rows(), kEncoders - 1);
    Node node;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> expected;
    for (int e = 0; e < kEncoders; ++e) {
        turn(e, 0, 0);
        // Equal levels decode to step value 4, so the expected records are C, D and F to J, each
        // with 4; encoder 2, which would be E, stays silent.
        if (e != 2)
            expected.emplace_back(encoder_code(e), 4);
    }
    CHECK_EQ(node.drain(), expected);
}

PANEL_TEST(keypad_fault, an_interrupt_already_taken_skips_that_encoder_only)
{
    padsim::reset();
    padsim::claim(60);
    {
        Load load({}, Board::as_is);
        CHECK_EQ(load.result(), 0);
        auto line = padsim::irq_line(60);
        REQUIRE(line.has_value());
        const int virq = line->virq;
        bool seen = false;
        for (const auto &r : load.log())
            if (r.text == "Unable to claim irq " + std::to_string(virq) + "; error -16") {
                seen = true;
                CHECK_EQ(r.level, 3);
            }
        CHECK(seen);
        CHECK_EQ(mdrv_interrupt_rows(), kEncoders - 1);
        Node node;
        // Encoder 3 is turned first and must add nothing; the single record 'G' comes from encoder
        // 4, its neighbour, which still works.
        turn(3, 0, 0);
        turn(4, 0, 0);
        CHECK_EQ(node.drain(), (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{'G', 4}}));
    }
    // Unload released the seven it held and left the taken one alone.
    CHECK_EQ(mdrv_interrupt_rows(), 0);
    CHECK(find_interrupt("padsim_claim").has_value());
    // The claim was made by the test and outlives the Load, so the test gives it back itself,
    // after checking that the unload left it in place.
    padsim::release(60);
}

// The keypad's KUnit suites, one test-only module each, run in the board's
// kernel: every case's result is a check of its own.
#include "kunit.hpp"
#include "padsim.hpp"
#include "panel_test.hpp"

using namespace panel::vmtest;

PANEL_TEST(keypad_kunit, encoder)
{
    // The suite maps encoder 0's line and changes its trigger.
    padsim::reset();
    check_kunit_suite(run_kunit_module("keypad_encoder_kunit.ko"), "keypad_encoder");
    padsim::reset();
}

PANEL_TEST(keypad_kunit, event_queue)
{
    check_kunit_suite(run_kunit_module("keypad_event_queue_kunit.ko"), "keypad_event_queue");
}

PANEL_TEST(keypad_kunit, mbi6023_link)
{
    check_kunit_suite(run_kunit_module("keypad_mbi6023_link_kunit.ko"), "keypad_mbi6023_link");
}

PANEL_TEST(keypad_kunit, key_led)
{
    check_kunit_suite(run_kunit_module("keypad_key_led_kunit.ko"), "keypad_key_led");
}

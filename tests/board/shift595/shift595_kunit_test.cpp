// The shift-register module's KUnit suites, one test-only module each, run
// in the board's kernel: every case's result is a check of its own.
#include "kunit.hpp"
#include "panel_test.hpp"

using namespace panel::vmtest;

PANEL_TEST(shift595_kunit, hc595_wire)
{
    check_kunit_suite(run_kunit_module("shift595_hc595_wire_kunit.ko"), "shift595_hc595_wire");
}

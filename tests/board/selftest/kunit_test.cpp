// Reading KUnit's KTAP back from the kernel log: the suite's plan, each
// case's result with its parameters and diagnostics, skips, and what a case
// that crashed leaves (no result line).
#include "kunit.hpp"
#include "panel_test.hpp"

#include <string>
#include <vector>

using namespace panel::vmtest;

namespace {

// As a module's suite logs it on 6.1 and 6.12 (whose "# module:" line 6.1
// does not print), with a module of another's lines mixed in.
const std::vector<std::string> kLog = {
    "    KTAP version 1",
    "    # Subtest: keypad_encoder",
    "    # module: keypad_encoder_kunit",
    "    1..3",
    "        KTAP version 1",
    "        # Subtest: decodes",
    "        ok 1 stored 1, a 0, b 0",
    "    # decodes: EXPECTATION FAILED at tests/kunit/keypad/encoder_kunit.c:122",
    "    Expected record.value == c->value, but",
    "        not ok 2 stored 1, a 0, b 1",
    "    # decodes: pass:1 fail:1 skip:0 total:2",
    "    not ok 1 decodes",
    "padsim: something else",
    "    ok 2 odd_cookie",
    "    ok 3 needs_a_board # SKIP no board",
    "# keypad_encoder: pass:1 fail:1 skip:1 total:3",
    "# Totals: pass:2 fail:1 skip:1 total:4",
    "not ok 1 keypad_encoder",
};

} // namespace

PANEL_TEST(kunit, reads_plan_cases_parameters_and_skips)
{
    const auto suites = parse_kunit_log(kLog);
    REQUIRE_EQ(suites.size(), 1u);
    const KunitSuite &s = suites[0];
    CHECK_EQ(s.name, std::string("keypad_encoder"));
    CHECK_EQ(s.planned, std::optional<long>(3));
    CHECK(s.status == KunitStatus::failed);
    REQUIRE_EQ(s.cases.size(), 3u);

    CHECK_EQ(s.cases[0].name, std::string("decodes"));
    CHECK(s.cases[0].status == KunitStatus::failed);
    CHECK_EQ(s.cases[0].params_passed, 1);
    CHECK_EQ(s.cases[0].params_failed, 1);
    bool diagnostic = false;
    for (const auto &line : s.cases[0].log)
        diagnostic = diagnostic || line.find("EXPECTATION FAILED") != std::string::npos;
    CHECK(diagnostic);

    CHECK_EQ(s.cases[1].number, 2);
    CHECK(s.cases[1].status == KunitStatus::passed);
    CHECK(s.cases[2].status == KunitStatus::skipped);
    CHECK_EQ(s.cases[2].directive, std::string("no board"));
}

PANEL_TEST(kunit, a_crashed_case_leaves_no_result_line)
{
    // The log stops inside case 2, as when the kernel died there.
    std::vector<std::string> log(kLog.begin(), kLog.begin() + 14);
    log.back() = "    # odd_cookie: try faulted";
    const auto suites = parse_kunit_log(log);
    REQUIRE_EQ(suites.size(), 1u);
    CHECK_EQ(suites[0].planned, std::optional<long>(3));
    CHECK_EQ(suites[0].cases.size(), 1u);
    CHECK(!suites[0].status.has_value());
    CHECK_EQ(suites[0].unreported_log.back(), std::string("    # odd_cookie: try faulted"));
}

PANEL_TEST(kunit, a_suite_without_cases_has_an_empty_plan)
{
    const auto suites = parse_kunit_log(
        {"    KTAP version 1", "    # Subtest: empty", "    1..0", "ok 1 empty # SKIP"});
    REQUIRE_EQ(suites.size(), 1u);
    CHECK_EQ(suites[0].planned, std::optional<long>(0));
    CHECK(suites[0].cases.empty());
}

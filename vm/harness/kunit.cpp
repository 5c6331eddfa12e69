/*
 * Runs the KUnit suites of a module by loading it, and turns what they logged into checks of the
 * running test. run_kunit_module() opens a log reader, loads the module, splits the collected
 * records into lines for parse_kunit_log(), and unloads the module if the load worked. The
 * resulting KunitRun holds plain data, so check_kunit_suite() can judge one suite of it after the
 * module is gone. Crashes show up as gaps: a planned case or a suite without a result line.
 */
#include "kunit.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>

#include "kmodule.hpp"
#include "kmsg.hpp"
#include "panel_test.hpp"
#include "sysinfo.hpp"

namespace panel::vmtest {
namespace {

const char *status_word(KunitStatus s)
{
    switch (s) {
    case KunitStatus::passed: return "ok";
    case KunitStatus::skipped: return "skipped";
    case KunitStatus::failed: break;
    }
    return "not ok";
}

// A KUnit module's name: its file name without ".ko".
std::string module_name(std::string_view file)
{
    std::string name(file);
    // The size test leaves a bare ".ko" as it is; "keypad_kunit.ko" becomes "keypad_kunit".
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0)
        name.resize(name.size() - 3);
    return name;
}

// One record may hold several lines, and the parser's patterns match whole lines. Empty lines are
// dropped: "a\n\nb" gives "a" and "b". The loop ends because the last line sets from to one past
// the text's size.
std::vector<std::string> split_lines(const std::vector<KmsgRecord> &records)
{
    std::vector<std::string> lines;
    for (const KmsgRecord &r : records) {
        std::size_t from = 0;
        while (from <= r.text.size()) {
            std::size_t nl = r.text.find('\n', from);
            if (nl == std::string::npos)
                nl = r.text.size();
            if (nl > from)
                lines.push_back(r.text.substr(from, nl - from));
            from = nl + 1;
        }
    }
    return lines;
}

} // namespace

// A small state machine: current is null outside a suite, and lines there are ignored until a "#
// Subtest" line opens one. Inside it, pending and params gather what belongs to the next result
// line, which takes both over and resets them.
std::vector<KunitSuite> parse_kunit_log(const std::vector<std::string> &lines)
{
    // Suites sit at one indent (4 spaces) under the module's level, their
    // cases' results at the same indent, parameters one deeper.
    static const std::regex subtest_re(R"(^    # Subtest: (\S+)\s*$)");
    static const std::regex plan_re(R"(^    1\.\.(\d+)\s*$)");
    // Group 1 is "not ", 2 the number, 3 the name, 4 the skip reason. Group 4 counts as matched
    // even when the reason is empty, so a bare "# SKIP" still marks the case as skipped.
    static const std::regex case_re(R"(^    (not )?ok (\d+) (\S+)(?: # SKIP ?(.*))?\s*$)");
    static const std::regex param_re(R"(^        (not )?ok \d+ .*?( # SKIP.*)?$)");
    static const std::regex suite_end_re(R"(^(not )?ok \d+ (\S+)(?: # SKIP.*)?\s*$)");

    std::vector<KunitSuite> suites;
    KunitSuite *current = nullptr;
    std::vector<std::string> pending; // lines since the last result line
    KunitCase params;                 // parameter counts since the last case
    std::smatch m;
    for (const std::string &line : lines) {
        if (std::regex_match(line, m, subtest_re)) {
            suites.push_back({});
            // The pointer leads into the vector, which push_back may move, so it is taken anew
            // after each push.
            current = &suites.back();
            current->name = m[1];
            pending.clear();
            params = {};
            continue;
        }
        if (!current)
            continue;
        // Only the first plan ahead of any case counts; a later "1..N" line ends up in pending as
        // ordinary log text.
        if (std::regex_match(line, m, plan_re) && !current->planned && current->cases.empty()) {
            current->planned = std::stol(m[1]);
        } else if (std::regex_match(line, m, case_re)) {
            // Starting from params carries over just the three parameter counts; the other fields
            // that matter are set below.
            KunitCase c = params;
            c.number = std::stol(m[2]);
            c.name = m[3];
            c.status = m[1].matched   ? KunitStatus::failed
                       : m[4].matched ? KunitStatus::skipped
                                      : KunitStatus::passed;
            c.directive = m[4];
            c.log = std::move(pending);
            current->cases.push_back(std::move(c));
            pending.clear();
            params = {};
        } else if (std::regex_match(line, m, suite_end_re) && m[2] == current->name) {
            current->status = m[1].matched ? KunitStatus::failed : KunitStatus::passed;
            current->unreported_log = std::move(pending);
            pending.clear();
            current = nullptr;
        } else {
            if (std::regex_match(line, m, param_re)) {
                if (m[1].matched)
                    ++params.params_failed;
                else if (m[2].matched)
                    ++params.params_skipped;
                else
                    ++params.params_passed;
            }
            pending.push_back(line);
        }
    }
    // The log broke off inside a suite, as after a crash. Its status stays empty and the leftover
    // lines are kept to show what came last.
    if (current)
        current->unreported_log = std::move(pending);
    return suites;
}

KunitRun run_kunit_module(std::string_view file)
{
    if (kernel_before(5, 5))
        SKIP("KUnit came in Linux 5.5; this board runs " + kernel_release().text);
    KunitRun run;
    run.module_file = std::string(file);
    const std::string name = module_name(file);
    // The suites run during loading, so a copy that is still loaded has to go first. A failed
    // unload is not reported here; it shows as the load's own error.
    if (is_loaded(name))
        unload_module(name);
    using Clock = std::chrono::steady_clock;
    auto ms_since = [](Clock::time_point t) {
        return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
    };
    // Opened after the old copy is unloaded and before the load, so the records start with this
    // run.
    Kmsg log;
    // The suites run, and log, before the load returns.
    auto start = Clock::now();
    run.load_result = load_module(file);
    run.load_ms = ms_since(start);
    run.suites = parse_kunit_log(split_lines(log.collect()));
    // After a failed load there is nothing to unload; unload_result stays 0, so one fault does not
    // fail two checks.
    if (run.load_result == 0) {
        start = Clock::now();
        run.unload_result = unload_module(name);
        run.unload_ms = ms_since(start);
    }
    return run;
}

std::size_t check_kunit_suite(const KunitRun &run, std::string_view suite)
{
    const std::string where = run.module_file;
    char times[96];
    std::snprintf(times, sizeof(times), "load and suites %.0f ms, unload %.0f ms", run.load_ms,
                  run.unload_ms);
    note(run.module_file + ": " + times);
    report_check(run.load_result == 0, where.c_str(), 0,
                 "loading " + run.module_file + ": " +
                     (run.load_result == 0 ? std::string("0")
                                           : std::string(std::strerror(-run.load_result))));
    const KunitSuite *found = nullptr;
    for (const KunitSuite &s : run.suites)
        if (s.name == suite)
            found = &s;
    // Without the suite there is nothing left to compare, so the test ends here, after the failure
    // is on record.
    if (!found) {
        report_check(false, where.c_str(), 0, "suite " + std::string(suite) + " never ran");
        throw RequireFailed{};
    }
    // A missing plan counts as 0, which fails this check and leaves the loop below without a turn.
    const long planned = found->planned.value_or(0);
    report_check(planned > 0, where.c_str(), 0,
                 "suite " + found->name + " plans " + std::to_string(planned) + " case(s)");

    std::size_t seen = 0;
    // Going by planned numbers rather than by reported cases is what exposes a crash: with a plan
    // of 5 and results for 1 and 2 only, cases 3 to 5 each fail and seen ends at 2. The case
    // number stands in for the line number in the report.
    for (long k = 1; k <= planned; ++k) {
        const KunitCase *c = nullptr;
        for (const KunitCase &each : found->cases)
            if (each.number == k)
                c = &each;
        if (!c) {
            for (const std::string &line : found->unreported_log)
                note("  " + line);
            report_check(false, where.c_str(), static_cast<int>(k),
                         found->name + " case " + std::to_string(k) +
                             ": no result line (crashed?)");
            continue;
        }
        ++seen;
        if (c->status == KunitStatus::failed)
            for (const std::string &line : c->log)
                note("  " + line);
        std::string what = found->name + "." + c->name + ": " + status_word(c->status);
        const int params = c->params_passed + c->params_failed + c->params_skipped;
        if (params > 0)
            what += " (" + std::to_string(c->params_passed) + " of " + std::to_string(params) +
                    " parameters passed)";
        if (c->status == KunitStatus::skipped)
            what += " # SKIP " + c->directive;
        // A case that says "ok" still fails here if one of its parameter lines said "not ok".
        report_check(c->status != KunitStatus::failed && c->params_failed == 0, where.c_str(),
                     static_cast<int>(k), what);
    }
    // Catches what the loop cannot: with a plan of 3 and results 1 to 4, each planned case is
    // found, yet 4 differs from 3.
    report_check(found->cases.size() == static_cast<std::size_t>(planned), where.c_str(), 0,
                 "suite " + found->name + " reported " + std::to_string(found->cases.size()) +
                     " of " + std::to_string(planned) + " case(s)");
    // An empty status compares unequal to passed, so a suite without a result line fails too.
    report_check(found->status == KunitStatus::passed, where.c_str(), 0,
                 "suite " + found->name + ": " +
                     (found->status ? status_word(*found->status) : "no result line"));
    report_check(run.unload_result == 0, where.c_str(), 0,
                 "unloading " + run.module_file + ": " + std::to_string(run.unload_result));
    return seen;
}

} // namespace panel::vmtest

// KUnit suites in test-only kernel modules, as a board test runs them: the
// kernel runs every suite of a module while loading it and logs the results
// as KTAP, which is read back here from the kernel log (the per-suite
// debugfs results of 6.1 keep only 512 bytes of each case and can lose its
// result line).
//
//   PANEL_TEST(keypad_kunit, encoder) {
//       check_kunit_suite(run_kunit_module("keypad_encoder_kunit.ko"), "keypad_encoder");
//   }
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panel::vmtest {

enum class KunitStatus { passed, failed, skipped };

// One case of a suite, as its result line tells it.
struct KunitCase {
    long number = 0;
    std::string name;
    KunitStatus status = KunitStatus::failed;
    std::string directive; // what follows "# SKIP", if anything
    // The lines logged between the previous case's result and this one's:
    // failed expectations, parameter results.
    std::vector<std::string> log;
    int params_passed = 0;
    int params_failed = 0;
    int params_skipped = 0;
};

struct KunitSuite {
    std::string name;
    std::optional<long> planned; // the suite's "1..N"
    std::vector<KunitCase> cases;
    std::optional<KunitStatus> status;       // the suite's own result line
    std::vector<std::string> unreported_log; // after the last result line
};

// The suites in KTAP lines as KUnit logs them ("    # Subtest: S", "    1..N",
// "    ok K case", "ok K S"), in order; other lines are ignored.
std::vector<KunitSuite> parse_kunit_log(const std::vector<std::string> &lines);

struct KunitRun {
    std::string module_file;
    int load_result = 0;   // 0, or -errno of the load (-ENOENT: no such file)
    int unload_result = 0; // 0, or -errno of the unload that followed
    double load_ms = 0;    // the load, suites included
    double unload_ms = 0;
    std::vector<KunitSuite> suites;
};

// Loads kModuleDir/<file> (unloading a copy left loaded first), takes the
// KTAP its suites logged, and unloads it.
KunitRun run_kunit_module(std::string_view file);

// Checks one suite of a run, printing a check per case: the module loaded
// and unloaded, the suite ran with a plan of at least one case, every
// planned case has a result line (a case without one crashed) and passed or
// was skipped, and the suite's own result is ok. Returns the cases seen.
std::size_t check_kunit_suite(const KunitRun &run, std::string_view suite);

} // namespace panel::vmtest

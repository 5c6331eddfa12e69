// The kernel memory leak detector, driven from a test.
//
// kmemleak reports an object only when it was older than kMinAge when a scan
// began and its contents were the same as at the scan before: to check that
// something did not leak, scan once, wait until its last allocation is past
// that age, and scan again. vm_tests does that once, at the end of the run
// (tests/board/leak_check.cpp).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace panel::vmtest::kmemleak {

// The kernel's minimum age of a reported object (MSECS_MIN_AGE).
inline constexpr std::chrono::milliseconds kMinAge{5000};

// Whether /sys/kernel/debug/kmemleak is there (detector built and enabled).
bool available();

// Runs a scan ("scan") and returns the reports it holds afterwards, one
// string per "unreferenced object" block. Throws when the detector cannot
// be reached.
std::vector<std::string> scan();

// Forgets every leak reported so far ("clear"), so later scans report only
// new ones.
void clear();

// Starts or stops the detector's own periodic scans ("scan=on", "scan=off");
// scans on request work either way.
void set_automatic_scan(bool on);

// Splits the text of /sys/kernel/debug/kmemleak into report blocks.
std::vector<std::string> parse_reports(const std::string &text);

// What a report block says about the allocation: the process it was made
// in, and how long before the report was read.
struct ReportOrigin {
    std::optional<int> pid;
    std::optional<std::chrono::milliseconds> age;
};
ReportOrigin report_origin(const std::string &report);

} // namespace panel::vmtest::kmemleak

// The kernel memory leak detector, driven from a test.
//
// kmemleak only reports an object once it has gone unreferenced for about
// five seconds, and a pointer left in a register or on a stack can hide a
// leak for one scan: to check that something did not leak, wait past that
// age and scan more than once.
#pragma once

#include <string>
#include <vector>

namespace panel::vmtest::kmemleak {

// Whether /sys/kernel/debug/kmemleak is there (detector built and enabled).
bool available();

// Runs a scan ("scan") and returns the reports it holds afterwards, one
// string per "unreferenced object" block. Throws when the detector cannot
// be reached.
std::vector<std::string> scan();

// Forgets every leak reported so far ("clear"), so later scans report only
// new ones.
void clear();

// Splits the text of /sys/kernel/debug/kmemleak into report blocks.
std::vector<std::string> parse_reports(const std::string &text);

} // namespace panel::vmtest::kmemleak

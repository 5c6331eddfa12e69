// Reports of kernel rule violations seen on the bench (WARN, sleeping in
// atomic context, misuse of a stand-in). Each one fails the running test.
#pragma once

#include <string>

namespace panel::sim::detail {

void report(std::string message);

} // namespace panel::sim::detail

// What the kernel would have warned about during the test: WARN, sleeping in
// atomic context, releasing what was never acquired. The bench's test main
// fails every test that leaves a report behind.
#pragma once

#include <string>
#include <vector>

namespace panel::sim {

std::vector<std::string> reports();
void clear_reports();

} // namespace panel::sim

// What is still registered, requested, running or allocated. After a
// failed load or an unload this is the list of leaks; empty when the module
// gave everything back.
#pragma once

#include <string>
#include <vector>

namespace panel::sim {

std::vector<std::string> leftovers();

} // namespace panel::sim

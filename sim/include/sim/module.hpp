// The module under test as the kernel's loader treats it: load runs its
// init_module, unload is refused while a file holds the module and
// otherwise runs cleanup_module. The module's static data lives in this
// process, so each process loads it once (a second load is reported).
// Link panel_sim_loader to use these.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct module;

namespace panel::sim {

int load_module();
// 0, or -EWOULDBLOCK while the module is in use (nothing runs then).
int unload_module();
bool module_loaded();
int module_refcount(const module *mod);
const module *this_module();

// The key=value pairs of the module's metadata (in the linker's order).
std::vector<std::pair<std::string, std::string>> module_info();

} // namespace panel::sim

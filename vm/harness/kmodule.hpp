// Loading and unloading kernel modules from a test.
#pragma once

#include <string>
#include <string_view>

namespace panel::vmtest {

// Folder the board's initramfs puts the modules in.
inline constexpr const char *kModuleDir = "/lib/modules/panel";

// Loads kModuleDir/<file> with finit_module and the given parameters
// ("a=1 b=2"). Returns 0 or -errno (-ENOENT when the file is missing).
int load_module(std::string_view file, std::string_view params = "");

// Unloads a module by name with delete_module(O_NONBLOCK).
// Returns 0 or -errno (-ENOENT when it is not loaded, -EBUSY when in use).
int unload_module(std::string_view name);

// Whether /proc/modules lists the module ('-' and '_' are the same).
bool is_loaded(std::string_view name);

} // namespace panel::vmtest

// Module life states, as try_module_get sees them.
#pragma once

struct module;

namespace panel::sim::detail {

enum class ModuleState { live, coming, going, gone };

void set_module_state(const module *mod, ModuleState state);

} // namespace panel::sim::detail

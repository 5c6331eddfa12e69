// Module reference counts. A module the bench knows nothing about counts as
// live, so stand-alone file operations (owner NULL or a test's own) work.
#include <map>
#include <mutex>

#include "module_state.hpp"
#include "reports.hpp"

#include <sim/module.hpp>
#include <linux/module.h>

namespace panel::sim {
namespace {

struct Modules {
    std::mutex lock;
    std::map<const module *, detail::ModuleState> states;
    std::map<const module *, int> refs;
};

Modules &modules()
{
    static Modules &m = *new Modules;
    return m;
}

} // namespace

void detail::set_module_state(const module *mod, ModuleState state)
{
    std::lock_guard guard(modules().lock);
    modules().states[mod] = state;
}

int module_refcount(const module *mod)
{
    std::lock_guard guard(modules().lock);
    return modules().refs[mod];
}

} // namespace panel::sim

using namespace panel::sim;

extern "C" bool try_module_get(struct module *mod)
{
    if (!mod)
        return true;
    std::lock_guard guard(modules().lock);
    auto it = modules().states.find(mod);
    auto state = it == modules().states.end() ? detail::ModuleState::live : it->second;
    // As in the kernel: a module being initialised can be used; one going away cannot.
    if (state != detail::ModuleState::live && state != detail::ModuleState::coming)
        return false;
    ++modules().refs[mod];
    return true;
}

extern "C" void module_put(struct module *mod)
{
    if (!mod)
        return;
    std::lock_guard guard(modules().lock);
    if (--modules().refs[mod] < 0)
        detail::report("module_put without a matching try_module_get");
}

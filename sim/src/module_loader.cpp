// The loader side of the module under test. Only test programs that link a
// module link this file: it calls the module's own entry points.
#include <sim/module.hpp>

#include <cstring>
#include <mutex>

#include "module_state.hpp"
#include "reports.hpp"

#include <linux/errno.h>
#include <linux/module.h>

extern "C" {
// The bounds of the module's metadata section, from the linker; absent
// (NULL) when nothing declared any.
extern const char __start_modinfo[] __attribute__((weak));
extern const char __stop_modinfo[] __attribute__((weak));
}

namespace panel::sim {
namespace {

// loaded is true from a successful init_module until cleanup_module has returned. loads counts
// attempts, so a failed load also makes the next one a second load.
struct Loader {
    std::mutex lock;
    bool loaded = false;
    int loads = 0;
};

Loader &loader()
{
    static Loader &l = *new Loader;
    return l;
}

} // namespace

const module *this_module() { return &__this_module; }

bool module_loaded()
{
    std::lock_guard guard(loader().lock);
    return loader().loaded;
}

int load_module()
{
    {
        std::lock_guard guard(loader().lock);
        if (loader().loads++ > 0)
            detail::report("a second load in one process: the module's static data is not "
                           "fresh; load it once per test process");
    }
    detail::set_module_state(&__this_module, detail::ModuleState::coming);
    // Runs without the loader lock, so module code can call module_loaded, which still says false
    // here.
    int ret = init_module();
    detail::set_module_state(&__this_module,
                             ret == 0 ? detail::ModuleState::live : detail::ModuleState::gone);
    std::lock_guard guard(loader().lock);
    loader().loaded = ret == 0;
    return ret;
}

int unload_module()
{
    // Tested before anything changes, so a module with references left stays live and can be
    // unloaded later.
    if (module_refcount(&__this_module) > 0)
        return -EWOULDBLOCK;
    {
        std::lock_guard guard(loader().lock);
        if (!loader().loaded) {
            detail::report("unload of a module that is not loaded");
            return -ENOENT;
        }
    }
    detail::set_module_state(&__this_module, detail::ModuleState::going);
    cleanup_module();
    detail::set_module_state(&__this_module, detail::ModuleState::gone);
    std::lock_guard guard(loader().lock);
    loader().loaded = false;
    return 0;
}

std::vector<std::pair<std::string, std::string>> module_info()
{
    std::vector<std::pair<std::string, std::string>> info;
    // An undefined weak symbol has a null address, so a module without metadata gives an empty
    // list.
    if (!__start_modinfo || !__stop_modinfo)
        return info;
    for (const char *p = __start_modinfo; p < __stop_modinfo;) {
        // Entries end in a NUL, and the bound keeps the scan inside the section. For "license=GPL"
        // the length is 11 and p moves on by 12.
        std::size_t length = strnlen(p, static_cast<std::size_t>(__stop_modinfo - p));
        std::string entry(p, length);
        p += length + 1;
        // Padding between entries reads as empty strings.
        if (entry.empty())
            continue;
        auto eq = entry.find('=');
        // Splits at the first '=', so a value may contain more of them. Without one, the whole
        // entry becomes the key and the value is empty.
        info.emplace_back(entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1));
    }
    return info;
}

} // namespace panel::sim

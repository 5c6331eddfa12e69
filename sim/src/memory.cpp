// kmalloc and kfree. Memory not asked for zeroed is filled with a poison
// byte, so code that relies on fresh memory being zero fails here too.
#include <sim/memory.hpp>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "fault_state.hpp"

#include <sim/hooks.h>
#include <linux/slab.h>

namespace panel::sim {
namespace {

// The kernel's answer to a zero-sized request: not NULL, never dereferenced.
void *const zero_size_ptr = reinterpret_cast<void *>(16);
constexpr unsigned char poison = 0xa5;

struct Heap {
    std::mutex lock;
    std::unordered_map<const void *, std::size_t> live;
    std::uint64_t calls = 0;
};

Heap &heap()
{
    static Heap &h = *new Heap;
    return h;
}

} // namespace

std::size_t live_allocations()
{
    std::lock_guard guard(heap().lock);
    return heap().live.size();
}

std::uint64_t allocation_count()
{
    std::lock_guard guard(heap().lock);
    return heap().calls;
}

} // namespace panel::sim

using panel::sim::heap;

extern "C" void *kmalloc(size_t size, gfp_t flags)
{
    if (flags & __GFP_DIRECT_RECLAIM)
        sim_might_sleep("kmalloc");
    {
        std::lock_guard guard(heap().lock);
        ++heap().calls;
    }
    if (panel::sim::detail::allocation_should_fail())
        return nullptr;
    if (size == 0)
        return panel::sim::zero_size_ptr;
    void *object = std::malloc(size);
    if (!object)
        return nullptr;
    std::memset(object, (flags & __GFP_ZERO) ? 0 : panel::sim::poison, size);
    std::lock_guard guard(heap().lock);
    heap().live.emplace(object, size);
    return object;
}

extern "C" void kfree(const void *object)
{
    if (!object || object == panel::sim::zero_size_ptr)
        return;
    {
        std::lock_guard guard(heap().lock);
        if (heap().live.erase(object) == 0)
            sim_bug(__FILE__, __LINE__, "kfree of memory kmalloc did not return (or freed twice)");
    }
    std::free(const_cast<void *>(object));
}

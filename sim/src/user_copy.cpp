// copy_to_user and copy_from_user: the bytes before the first unmapped one
// are copied; a copy from user space zeroes the rest of its destination.
// Both return the number of bytes not copied and may sleep (page faults).
#include <cstring>
#include <map>
#include <mutex>

#include "user_memory.hpp"

#include <sim/hooks.h>
#include <linux/uaccess.h>

namespace panel::sim::detail {
namespace {

// The first page is never mapped, as in every process.
constexpr std::uintptr_t null_page_end = 4096;

struct UnmappedRanges {
    std::mutex lock;
    std::map<std::uintptr_t, std::size_t> ranges; // start -> length
};

UnmappedRanges &state()
{
    static UnmappedRanges &r = *new UnmappedRanges;
    return r;
}

} // namespace

void add_unmapped_range(std::uintptr_t start, std::size_t length)
{
    std::lock_guard guard(state().lock);
    state().ranges[start] = length;
}

void remove_unmapped_range(std::uintptr_t start)
{
    std::lock_guard guard(state().lock);
    state().ranges.erase(start);
}

std::size_t accessible_prefix(std::uintptr_t address, std::size_t length)
{
    if (address < null_page_end)
        return 0;
    std::size_t prefix = length;
    std::lock_guard guard(state().lock);
    for (auto [start, size] : state().ranges) {
        if (start + size <= address || start >= address + length)
            continue;
        prefix = std::min(prefix, start <= address ? 0 : start - address);
    }
    return prefix;
}

} // namespace panel::sim::detail

using panel::sim::detail::accessible_prefix;

extern "C" unsigned long copy_to_user(void *to, const void *from, unsigned long n)
{
    sim_might_sleep("copy_to_user");
    std::size_t done = accessible_prefix(reinterpret_cast<std::uintptr_t>(to), n);
    if (done)
        std::memcpy(to, from, done);
    return n - done;
}

extern "C" unsigned long copy_from_user(void *to, const void *from, unsigned long n)
{
    sim_might_sleep("copy_from_user");
    std::size_t done = accessible_prefix(reinterpret_cast<std::uintptr_t>(from), n);
    if (done)
        std::memcpy(to, from, done);
    if (done < n)
        std::memset(static_cast<unsigned char *>(to) + done, 0, n - done);
    return n - done;
}

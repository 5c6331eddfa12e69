// copy_to_user and copy_from_user as 32-bit ARM does them: a copy that
// meets unmapped memory moves whole 32-byte blocks from its start and stops
// at the block that faults, so it may stop short of the first unmapped byte
// (here it always does, unless that byte starts a block). Both return the
// number of bytes not copied; a copy from user space zeroes the rest of its
// destination. Both may sleep (page faults).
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
constexpr std::size_t copy_block = 32;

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

// The bytes a copy of length bytes from or to address moves.
std::size_t copied_bytes(std::uintptr_t address, std::size_t length)
{
    const std::size_t readable = accessible_prefix(address, length);
    return readable == length ? length : readable / copy_block * copy_block;
}

} // namespace panel::sim::detail

using panel::sim::detail::copied_bytes;

extern "C" unsigned long copy_to_user(void *to, const void *from, unsigned long n)
{
    sim_might_sleep("copy_to_user");
    const std::size_t done = copied_bytes(reinterpret_cast<std::uintptr_t>(to), n);
    if (done)
        std::memcpy(to, from, done);
    return n - done;
}

extern "C" unsigned long copy_from_user(void *to, const void *from, unsigned long n)
{
    sim_might_sleep("copy_from_user");
    const std::size_t done = copied_bytes(reinterpret_cast<std::uintptr_t>(from), n);
    if (done)
        std::memcpy(to, from, done);
    if (done < n)
        std::memset(static_cast<unsigned char *>(to) + done, 0, n - done);
    return n - done;
}

/*
 * Maps memory that ends directly at an inaccessible guard page, and registers that page so the
 * user copy functions stop before it.
 */
#include <sim/user_buffer.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "user_memory.hpp"

namespace panel::sim {

UserBuffer::UserBuffer(std::size_t mapped) : mapped_(mapped)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 3 gives 4096 and 0 gives 0, leaving just the
    // guard page.
    const std::size_t usable = (mapped + page - 1) / page * page;
    length_ = usable + page;
    void *base = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        std::perror("bench: mmap of a user buffer");
        std::abort();
    }
    base_ = static_cast<unsigned char *>(base);
    unsigned char *guard = base_ + usable;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        std::perror("bench: mprotect of a user buffer's guard page");
        std::abort();
    }
    // Places the data against the guard, so 3 bytes start at offset 4093 and are not aligned.
    data_ = guard - mapped;
    detail::add_unmapped_range(reinterpret_cast<std::uintptr_t>(guard), page);
}

UserBuffer::~UserBuffer()
{
    // This address is the guard's start, the key it was registered under.
    detail::remove_unmapped_range(reinterpret_cast<std::uintptr_t>(data_ + mapped_));
    munmap(base_, length_);
}

} // namespace panel::sim

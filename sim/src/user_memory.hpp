// Ranges of the address space the bench treats as unmapped user memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace panel::sim::detail {

void add_unmapped_range(std::uintptr_t start, std::size_t length);
void remove_unmapped_range(std::uintptr_t start);
// Bytes of [address, address + length) before the first unmapped one.
std::size_t accessible_prefix(std::uintptr_t address, std::size_t length);

} // namespace panel::sim::detail

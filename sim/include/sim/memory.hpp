// Slab allocations the module holds: counted, so a test can tell that
// unload gave everything back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace panel::sim {

std::size_t live_allocations();
std::uint64_t allocation_count(); // every kmalloc call so far, failed ones included

} // namespace panel::sim

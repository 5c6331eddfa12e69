// How a user-space open finds what a node name leads to.
#pragma once

#include <cstdint>
#include <string_view>

struct file_operations;

namespace panel::sim::detail {

struct NodeTarget {
    int error = 0; // 0, -ENOENT (no such node) or -ENXIO (no driver behind it)
    std::uint32_t devt = 0;
    const file_operations *fops = nullptr;
};

NodeTarget find_node(std::string_view name);

} // namespace panel::sim::detail

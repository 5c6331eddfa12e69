// Opening a node of the two modules.
#pragma once

#include <string>

#include "panel/nodes/file_descriptor.hpp"

namespace panel::nodes {

// The cure for @error when opening a node of @module; empty when there is
// none to give.
std::string open_error_cure(const std::string &module, int error);

// Opens @path read-write or throws NodeOpenError.
FileDescriptor open_node(const std::string &path, const std::string &module);

} // namespace panel::nodes

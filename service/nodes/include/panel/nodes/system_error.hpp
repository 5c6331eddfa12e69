// The one place errno becomes an exception: std::system_error, whose what()
// is "<what>: <errno text>".
#pragma once

#include <string>
#include <system_error>

namespace panel::nodes {

[[noreturn]] void throw_errno(int error, const std::string &what);

} // namespace panel::nodes

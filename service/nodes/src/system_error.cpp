#include "panel/nodes/system_error.hpp"

namespace panel::nodes {

void throw_errno(int error, const std::string &what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace panel::nodes

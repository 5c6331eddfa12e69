/*
 * Throws the given errno value as a std::system_error in the generic category.
 */
#include "panel/client/system_error.hpp"

namespace panel::client {

void throw_errno(int error, const std::string &what)
{
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace panel::client

#include "panel/nodes/short_transfer.hpp"

#include <cerrno>

namespace panel::nodes {

ShortTransfer::ShortTransfer(const std::string &path, const char *op, std::size_t done,
                             std::size_t wanted)
    : std::system_error(EIO, std::generic_category(), path),
      text_(path + ": short " + op + " (" + std::to_string(done) + " of " + std::to_string(wanted) +
            " bytes)")
{
}

} // namespace panel::nodes

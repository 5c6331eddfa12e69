// A read or write on a node that moved fewer bytes than a record holds:
// what() is "<path>: short read (6 of 8 bytes)". The path is then not the
// module's node, e.g. a regular file left where the node belongs.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

namespace panel::nodes {

class ShortTransfer : public std::system_error {
public:
    ShortTransfer(const std::string &path, const char *op, std::size_t done, std::size_t wanted);

    const char *what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

} // namespace panel::nodes

// A node that would not open: what() names the node, the errno text and
// the cure, e.g. "cannot open /dev/tch74hc595: No such file or directory;
// module drv_ms_cus_tch74hc595 is not loaded: load it first".
#pragma once

#include <string>
#include <system_error>

namespace panel::nodes {

class NodeOpenError : public std::system_error {
public:
    NodeOpenError(int error, const std::string &path, const std::string &module);

    const char *what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

} // namespace panel::nodes

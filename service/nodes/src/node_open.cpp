#include "panel/nodes/node_open.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "panel/nodes/node_open_error.hpp"

namespace panel::nodes {

std::string open_error_cure(const std::string &module, int error)
{
    switch (error) {
    case EBUSY:
        return "the node opens once per load of " + module +
               ": another program holds it (is paneld running?) or has held it since the "
               "module was loaded; stop that program, then unload and reload " +
               module;
    case ENOENT:
    case ENODEV:
    case ENXIO: return "module " + module + " is not loaded: load it first";
    case EACCES:
    case EPERM: return "run as root, or as a member of the node's group (panel)";
    default: return "";
    }
}

namespace {

// "cannot open PATH: REASON", and "; CURE" when there is one.
std::string open_error_text(int error, const std::string &path, const std::string &module)
{
    std::string text = "cannot open " + path + ": " + std::strerror(error);
    const std::string cure = open_error_cure(module, error);
    return cure.empty() ? text : text + "; " + cure;
}

} // namespace

NodeOpenError::NodeOpenError(int error, const std::string &path, const std::string &module)
    : std::system_error(error, std::generic_category(), "cannot open " + path),
      text_(open_error_text(error, path, module))
{
}

FileDescriptor open_node(const std::string &path, const std::string &module)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw NodeOpenError(errno, path, module);
    return FileDescriptor(fd);
}

} // namespace panel::nodes

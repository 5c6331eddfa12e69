#include "socket_listener.hpp"

#include <cerrno>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "logger.hpp"
#include "panel/nodes/file_descriptor.hpp"
#include "panel/nodes/system_error.hpp"

namespace paneld {
namespace {

using panel::nodes::throw_errno;

gid_t group_id(const std::string &group)
{
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group *found = nullptr;
    int error = getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // These say "no such group" too (no group file at all gives ENOENT).
    if (error == ENOENT || error == ESRCH || error == EBADF || error == EPERM)
        found = nullptr;
    else if (error != 0)
        throw_errno(error, "look up the socket group \"" + group + "\"");
    if (found == nullptr)
        throw std::system_error(ENOENT, std::generic_category(),
                                "the socket group \"" + group +
                                    "\" does not exist (create it, e.g. with systemd-sysusers, "
                                    "or set socket.group)");
    return found->gr_gid;
}

sockaddr_un unix_address(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        throw std::system_error(ENAMETOOLONG, std::generic_category(),
                                "the socket path \"" + path + "\" must have 1 to " +
                                    std::to_string(sizeof(address.sun_path) - 1) + " bytes");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Whether some process accepts connections on the socket at @path.
bool answers(const std::string &path)
{
    const sockaddr_un address = unix_address(path);
    panel::nodes::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        throw_errno(errno, "socket");
    return ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
}

// Makes the folder @dir and any of its parents that are missing, each
// 0755 whatever the umask (the socket's own mode is what limits access).
void make_folder(const std::string &dir)
{
    struct stat st {};
    if (dir.empty() || ::stat(dir.c_str(), &st) == 0)
        return;
    if (errno != ENOENT)
        throw_errno(errno, "make the socket's folder " + dir);
    const auto slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0)
        make_folder(dir.substr(0, slash));
    if (::mkdir(dir.c_str(), 0755) == 0) {
        if (::chmod(dir.c_str(), 0755) < 0)
            throw_errno(errno, "make the socket's folder " + dir);
        Logger::info("made " + dir);
    } else if (errno != EEXIST) {
        throw_errno(errno, "make the socket's folder " + dir);
    }
}

void check_folder(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    make_folder(slash == 0 ? "" : dir);
    struct stat st {};
    if (::stat(dir.c_str(), &st) < 0)
        throw_errno(errno, "make the socket's folder " + dir);
    if (!S_ISDIR(st.st_mode))
        throw std::system_error(ENOTDIR, std::generic_category(),
                                "make the socket's folder " + dir);
    if (::access(dir.c_str(), W_OK | X_OK) < 0)
        throw_errno(errno, "make the socket in " + dir);
}

void clear_stale(const std::string &path)
{
    struct stat st {};
    // Does not follow links, so a symbolic link is judged as itself and refused below, even if it
    // points to a socket.
    if (::lstat(path.c_str(), &st) < 0) {
        if (errno == ENOENT)
            return;
        throw_errno(errno, path);
    }
    if (!S_ISSOCK(st.st_mode))
        throw std::system_error(EEXIST, std::generic_category(),
                                path + " exists and is not a socket; not touching it");
    // Must come before the unlink: removing the path of a running service would cut it off from
    // new clients.
    if (answers(path))
        throw std::system_error(EADDRINUSE, std::generic_category(),
                                "another service answers on " + path + " (paneld running twice?)");
    if (::unlink(path.c_str()) < 0)
        throw_errno(errno, "remove the stale socket " + path);
}

} // namespace

gid_t prepare_socket_path(const std::string &path, const std::string &group)
{
    unix_address(path);
    const gid_t gid = group.empty() ? static_cast<gid_t>(-1) : group_id(group);
    check_folder(path);
    clear_stale(path);
    return gid;
}

SocketListener::SocketListener(asio::io_context &io, const std::string &path,
                               const std::string &group, mode_t mode)
    : path_(path), acceptor_(io)
{
    const gid_t gid = prepare_socket_path(path, group);

    std::error_code error;
    acceptor_.open(asio::local::stream_protocol(), error);
    if (error)
        throw std::system_error(error, "socket");
    const mode_t old_mask = ::umask(~mode & 0777);
    acceptor_.bind(asio::local::stream_protocol::endpoint(path), error);
    ::umask(old_mask);
    if (error)
        throw std::system_error(error, "bind " + path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
    }
    // Until these two calls the socket is at most as open as @mode (and in
    // the service's own group).
    if (::chown(path.c_str(), static_cast<uid_t>(-1), gid) < 0 || ::chmod(path.c_str(), mode) < 0) {
        int e = errno;
        ::unlink(path.c_str());
        throw_errno(e, "set the group and mode of " + path);
    }
    acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        ::unlink(path.c_str());
        throw std::system_error(error, "listen on " + path);
    }
}

SocketListener::~SocketListener()
{
    std::error_code ignored;
    acceptor_.close(ignored);
    // Only our own socket: not one a later service put in its place.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        ::unlink(path_.c_str());
}

} // namespace paneld

// The socket's path, checked before a start opens anything: a path that
// does not fit a socket address is refused (never copied past its end, even
// where such a socket exists), a missing folder is made with its parents,
// and what cannot hold the socket ends the start with a message naming it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "fake_nodes.hpp"
#include "socket_listener.hpp"

namespace {

// @path's error from prepare_socket_path, or "" when it passed.
std::string prepare_error(const std::string &path, int *code = nullptr)
{
    try {
        paneld::prepare_socket_path(path, "");
    } catch (const std::system_error &error) {
        if (code != nullptr)
            *code = error.code().value();
        return error.what();
    }
    return "";
}

} // namespace

TEST(SocketPath, APathLongerThanASocketAddressIsRefusedEvenWhereSuchASocketExists)
{
    paneld::test::FakeNodes nodes;
    // A socket can live at a path longer than an address holds: bound by a
    // relative name from inside its folder.
    std::string dir = nodes.dir();
    while (dir.size() < 150) {
        dir += "/deeper-and-deeper";
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    }
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "panel.sock");
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ASSERT_EQ(::chdir(previous), 0);
    const std::string path = dir + "/panel.sock";

    int code = 0;
    EXPECT_EQ(prepare_error(path, &code),
              "the socket path \"" + path + "\" must have 1 to 107 bytes: File name too long");
    EXPECT_EQ(code, ENAMETOOLONG);
    asio::io_context io;
    EXPECT_THROW(paneld::SocketListener(io, path, "", 0660), std::system_error);
    // The socket there is left as it was.
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    ::close(fd);
}

TEST(SocketPath, AMissingFolderIsMadeWithItsParentsWhateverTheUmask)
{
    paneld::test::FakeNodes nodes;
    const std::string path = nodes.dir() + "/run/panel/panel.sock";
    const mode_t old_mask = ::umask(077);
    EXPECT_EQ(prepare_error(path), "");
    ::umask(old_mask);
    for (const std::string &dir : {nodes.dir() + "/run", nodes.dir() + "/run/panel"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
    }
    asio::io_context io;
    paneld::SocketListener listener(io, path, "", 0660);
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

TEST(SocketPath, WhatCannotHoldTheSocketIsNamed)
{
    paneld::test::FakeNodes nodes;
    const std::string file = nodes.dir() + "/a-file";
    std::ofstream(file) << "data";
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {file, file + " exists and is not a socket; not touching it: File exists"},
        {file + "/panel.sock", "make the socket's folder " + file + ": Not a directory"},
        {file + "/deeper/panel.sock",
         "make the socket's folder " + file + "/deeper: Not a directory"},
        {"", "the socket path \"\" must have 1 to 107 bytes: File name too long"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(prepare_error(c.path), c.error) << c.path;
    std::ifstream kept(file);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "data");
}

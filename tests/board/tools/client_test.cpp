// The client library's node classes on files that are not the nodes: a read
// that delivers less than a record, or a write of the image that takes less
// than all of it, is an error that names the file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "panel/nodes/keypad_node.hpp"
#include "panel/nodes/shift_register_node.hpp"
#include "panel/nodes/short_transfer.hpp"
#include "panel_test.hpp"

using namespace panel::vmtest;

namespace {

// A file holding @bytes in a folder of its own, removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string &bytes)
    {
        ::mkdir("/tmp", 01777);
        char dir[] = "/tmp/panel-client-XXXXXX";
        if (!mkdtemp(dir))
            throw std::runtime_error("mkdtemp failed");
        dir_ = dir;
        path_ = dir_ + "/node";
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("cannot write " + path_);
        ::close(fd);
    }
    ~TempFile()
    {
        ::unlink(path_.c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string dir_, path_;
};

template <typename F> std::string error_of(F &&f)
{
    try {
        f();
    } catch (const panel::nodes::ShortTransfer &e) {
        return e.what();
    }
    return "no error";
}

} // namespace

PANEL_TEST(tools_client, short_reads_are_errors_naming_the_node)
{
    TempFile six("hello\n");
    panel::nodes::ShiftRegisterNode chain(six.path());
    CHECK_EQ(error_of([&] { chain.read_image(); }), six.path() + ": short read (6 of 8 bytes)");

    TempFile one("K");
    panel::nodes::KeypadNode keypad(one.path());
    CHECK_EQ(error_of([&] { keypad.poll(); }), one.path() + ": short read (1 of 2 bytes)");
    // End of file is "nothing to report", as the node's 0.
    CHECK(!keypad.poll().has_value());
}

PANEL_TEST(tools_client, a_short_write_of_the_image_is_an_error_naming_the_node)
{
    TempFile empty("");
    panel::nodes::ShiftRegisterNode chain(empty.path());
    // A file size limit of 3 bytes makes the 8-byte write stop after 3 (the
    // signal it would raise is ignored); the test runs in a process of its own.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit three{3, 3};
    REQUIRE_EQ(setrlimit(RLIMIT_FSIZE, &three), 0);
    CHECK_EQ(error_of([&] { chain.write_image(0x5a5aa5a500000100); }),
             empty.path() + ": short write (3 of 8 bytes)");
    struct stat st {};
    REQUIRE_EQ(::stat(empty.path().c_str(), &st), 0);
    CHECK_EQ(st.st_size, 3);
}

PANEL_TEST(tools_client, full_records_decode_least_significant_byte_first)
{
    TempFile eight(std::string("\x00\x01\x00\x00\xa5\xa5\x5a\x5a", 8));
    CHECK_EQ(panel::nodes::ShiftRegisterNode(eight.path()).read_image(),
             std::uint64_t{0x5a5aa5a500000100});
    TempFile record("C\x03");
    auto event = panel::nodes::KeypadNode(record.path()).poll();
    REQUIRE(event.has_value());
    CHECK_EQ(panel::client::describe(*event), std::string("C 3 (encoder 0, phase A leads)"));
}

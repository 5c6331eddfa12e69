// paneld as the packaged unit runs it: its own user, in group panel, with
// /dev/uinput through a group of its own and no capabilities. The nodes and
// /dev/uinput get the groups and modes the packaged udev rule gives them.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "kmodule.hpp"
#include "panel/client/service_panel.hpp"
#include "panel_test.hpp"
#include "service_board.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::service;
using panel::client::ServicePanel;

namespace {

// The board has no group file: the groups by number.
constexpr uid_t kUser = 990;
constexpr gid_t kPanel = 990;
constexpr gid_t kUinput = 991;

// A device node given to a group for the test, as udev would, and back.
class GivenTo {
public:
    GivenTo(const char *path, gid_t group) : path_(path)
    {
        REQUIRE_EQ(::stat(path, &was_), 0);
        REQUIRE_EQ(::chown(path, 0, group), 0);
        REQUIRE_EQ(::chmod(path, 0660), 0);
    }
    ~GivenTo()
    {
        if (::chown(path_, was_.st_uid, was_.st_gid) < 0 ||
            ::chmod(path_, was_.st_mode & 07777) < 0)
            note(std::string("could not give ") + path_ + " back");
    }
    GivenTo(const GivenTo &) = delete;
    GivenTo &operator=(const GivenTo &) = delete;

private:
    const char *path_;
    struct stat was_ {};
};

std::string status_line(pid_t pid, const std::string &key)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);)
        if (line.rfind(key + ":", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

} // namespace

PANEL_TEST(service, runs_as_its_own_user_in_group_panel_without_capabilities)
{
    Modules modules;
    const GivenTo keypad("/dev/tormel_keypad", kPanel);
    const GivenTo shift_register("/dev/tch74hc595", kPanel);
    const GivenTo uinput("/dev/uinput", kUinput);
    // A socket folder the user makes itself (/tmp lets it).
    const std::string dir = "/tmp/paneld-user";
    const std::string socket = dir + "/panel.sock";
    ::rmdir(dir.c_str());
    write_config("", kNoKeyPolling);
    std::ofstream(kConfig, std::ios::trunc)
        << kNoKeyPolling << "[socket]\npath = \"" << socket << "\"\n";
    Paneld paneld({"--config", kConfig}, Credentials{kUser, kPanel, {kUinput}});
    REQUIRE(paneld.ready());
    note("paneld's Uid:" + status_line(paneld.pid(), "Uid") + ", Groups:" +
         status_line(paneld.pid(), "Groups") + ", CapEff:" + status_line(paneld.pid(), "CapEff"));
    CHECK_EQ(status_line(paneld.pid(), "CapEff"), std::string("\t0000000000000000"));
    CHECK_EQ(status_line(paneld.pid(), "CapPrm"), std::string("\t0000000000000000"));

    ServicePanel panel(socket);
    CHECK_EQ(panel.set_bits(1u << 8), 0x100u);
    CHECK(!panel.status().input_device.empty());
    struct stat st {};
    REQUIRE_EQ(::lstat(socket.c_str(), &st), 0);
    CHECK_EQ(st.st_uid, kUser);
    CHECK_EQ(st.st_gid, kPanel);
    CHECK_EQ(st.st_mode & 07777, 0660u);
    CHECK_EQ(paneld.stop(SIGTERM), 0);
    ::rmdir(dir.c_str());
}

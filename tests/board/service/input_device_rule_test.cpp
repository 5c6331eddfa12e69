// The service's input device as udev sees it: its physical path read back
// from the kernel (EVIOCGPHYS and sysfs), and the packaged rule matched
// against the real devices' attributes, so each gets the group it should:
// the nodes and the input device group panel, /dev/uinput a group of its
// own (a member of panel must not be able to make input devices).
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kmodule.hpp"
#include "panel/client/service_panel.hpp"
#include "panel_test.hpp"
#include "service_board.hpp"
#include "udev_rule.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::service;
using panel::client::ServicePanel;

namespace {

std::string real_path(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string first_line(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::string rule_lines(const std::vector<int> &lines)
{
    std::string text;
    for (int line : lines)
        text += (text.empty() ? "" : ", ") + std::to_string(line);
    return text.empty() ? "none" : text;
}

} // namespace

PANEL_TEST(service, the_input_device_has_its_physical_path_and_the_packaged_rule_groups_it)
{
    Modules modules;
    write_config("", kNoKeyPolling);
    Paneld paneld;
    REQUIRE(paneld.ready());
    const std::string devnode = ServicePanel(kSocket).status().input_device;
    REQUIRE(!devnode.empty());

    // What the kernel holds, as evtest and udev read it.
    const int fd = ::open(devnode.c_str(), O_RDONLY | O_CLOEXEC);
    REQUIRE(fd >= 0);
    char phys[256] = {};
    const int got = ::ioctl(fd, EVIOCGPHYS(sizeof(phys) - 1), phys);
    const int error = errno;
    ::close(fd);
    CHECK(got > 0);
    if (got < 0)
        note(std::string("EVIOCGPHYS: ") + std::strerror(error));
    CHECK_EQ(std::string(phys), std::string("paneld/input0"));
    const std::string event = devnode.substr(devnode.rfind('/') + 1);
    const std::string syspath = real_path("/sys/class/input/" + event);
    REQUIRE(!syspath.empty());
    CHECK_EQ(first_line(syspath + "/device/phys"), std::string("paneld/input0"));

    // The packaged rule against each device's sysfs attributes.
    const auto rules = parse_udev_rules(kPackagedRules);
    const struct {
        const char *what;
        std::string syspath;
        bool panel;
    } devices[] = {
        {"the input device", syspath, true},
        {"the keypad node", real_path("/sys/class/tormel_char_class/tormel_keypad"), true},
        {"the shift-register node", real_path("/sys/class/t74hc595_char_class/tch74hc595"), true},
        {"/dev/uinput", real_path("/sys/class/misc/uinput"), false},
    };
    for (const auto &device : devices) {
        REQUIRE(!device.syspath.empty());
        const auto [group, lines] = udev_group_of(rules, device.syspath);
        note(std::string(device.what) + " (" + device.syspath + "): group \"" + group +
             "\" by line " + rule_lines(lines));
        if (device.panel) {
            CHECK_EQ(group, std::string("panel"));
        } else {
            CHECK(!group.empty());
            CHECK_NE(group, std::string("panel"));
        }
    }
    CHECK_EQ(paneld.stop(SIGTERM), 0);
}

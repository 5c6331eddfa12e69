// Starts that fail: each says why and leaves both nodes unopened (each opens
// once per module load), so the start after the cure works without a
// reload of the modules. The socket's folder is made when it is missing.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "kmodule.hpp"
#include "panel/client/service_panel.hpp"
#include "panel_test.hpp"
#include "service_board.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::service;
using panel::client::ServicePanel;

namespace {

void write_socket_config(const std::string &socket, const std::string &extra = "")
{
    ::mkdir(kDir, 0755);
    std::ofstream(kConfig, std::ios::trunc)
        << kNoKeyPolling << "[socket]\npath = \"" << socket << "\"\n"
        << extra;
}

} // namespace

PANEL_TEST(service, a_start_that_fails_leaves_both_nodes_unopened)
{
    Modules modules;
    const std::string file = std::string(kDir) + "/a-file";
    const struct {
        const char *what;
        std::string socket;
        std::string extra;
        std::function<void()> before;
        std::function<void()> after;
        std::string told;
    } starts[] = {
        {"a plain file at the socket path", kSocket, "", [] { std::ofstream(kSocket) << "data"; },
         [] { ::unlink(kSocket); }, std::string(kSocket) + " exists and is not a socket"},
        {"a socket folder that cannot be made", file + "/panel.sock", "",
         [file] { std::ofstream(file) << "data"; }, [file] { ::unlink(file.c_str()); },
         "make the socket's folder " + file},
        {"a socket group that does not exist", kSocket, "group = \"no-such-group\"\n", [] {}, [] {},
         "the socket group \"no-such-group\" does not exist"},
        {"no /dev/uinput", kSocket, "",
         [] { REQUIRE_EQ(::rename("/dev/uinput", "/dev/uinput.away"), 0); },
         [] { REQUIRE_EQ(::rename("/dev/uinput.away", "/dev/uinput"), 0); },
         "open /dev/uinput (is the uinput module loaded? modprobe uinput): No such file or "
         "directory"},
    };
    for (const auto &start : starts) {
        note(std::string("start with ") + start.what);
        write_socket_config(start.socket, start.extra);
        start.before();
        Paneld paneld;
        const int status = paneld.wait_exit();
        start.after();
        CHECK_EQ(status, 1);
        CHECK(paneld.log().find(start.told) != std::string::npos);
        note(paneld.log());
    }

    // Nothing above used up a node's one open; the socket's folder, two
    // levels of it missing, is made.
    const std::string deeper = std::string(kDir) + "/run/panel/panel.sock";
    ::rmdir((std::string(kDir) + "/run/panel").c_str());
    ::rmdir((std::string(kDir) + "/run").c_str());
    write_socket_config(deeper);
    Paneld paneld;
    REQUIRE(paneld.ready());
    CHECK_EQ(ServicePanel(deeper).read_image(), 0u);
    CHECK_EQ(paneld.stop(SIGTERM), 0);
}

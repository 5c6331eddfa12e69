// The service killed outright (SIGKILL: nothing of its own runs): the
// kernel closes both nodes and the input device, a client connected to it
// gets an error, and a new start says plainly that the nodes cannot be
// opened again in this load and what to do: unload and reload the modules,
// after which it starts as usual (over the socket the killed one left).
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <string>

#include "kmodule.hpp"
#include "padsim.hpp"
#include "panel/client/service_panel.hpp"
#include "panel_test.hpp"
#include "service_board.hpp"

using namespace panel::vmtest;
using namespace panel::vmtest::service;
using panel::client::ServicePanel;

PANEL_TEST(service, after_sigkill_a_restart_names_the_reload_and_works_after_it)
{
    Modules modules;
    write_config("", kNoKeyPolling);
    std::string devnode;
    {
        Paneld paneld;
        REQUIRE(paneld.ready());
        ServicePanel client(kSocket);
        devnode = client.status().input_device;
        REQUIRE(!devnode.empty());
        CHECK_EQ(paneld.stop(SIGKILL), 128 + SIGKILL);
        std::string told;
        try {
            client.read_image();
        } catch (const std::exception &error) {
            told = error.what();
        }
        note("a client of the killed service is told: " + told);
        CHECK(!told.empty());
    }
    CHECK_NE(::access(devnode.c_str(), F_OK), 0);
    struct stat st {};
    CHECK_EQ(::lstat(kSocket, &st), 0); // left behind: nothing removed it

    {
        Paneld again;
        CHECK_EQ(again.wait_exit(), 1);
        note(again.log());
        CHECK(again.log().find("Device or resource busy; the node opens once per load of "
                               "drv_ms_cus_tormel_keypad") != std::string::npos);
        CHECK(again.log().find("then unload and reload drv_ms_cus_tormel_keypad") !=
              std::string::npos);
    }
    // The kernel closed the nodes with the process: both modules unload.
    REQUIRE_EQ(modules.unload(), 0);
    padsim::reset();
    REQUIRE_EQ(modules.load(true), 0); // nothing waits for the nodes meanwhile
    Paneld restarted;
    REQUIRE(restarted.ready());
    CHECK_EQ(ServicePanel(kSocket).read_image(), 0u);
    CHECK_EQ(restarted.stop(SIGTERM), 0);
}

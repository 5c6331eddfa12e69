// The board shell's raw client: what the docs' socket examples run there.
#include <string>

#include "panel/client/service_panel.hpp"
#include "panel_test.hpp"
#include "program.hpp"
#include "service_board.hpp"

using namespace panel::vmtest;
using tools::run_program;

PANEL_TEST(tools_panel_raw, relays_request_lines_and_every_line_the_service_sends)
{
    service::Modules modules;
    service::write_config();
    service::Paneld paneld;
    REQUIRE(paneld.ready());
    panel::client::ServicePanel panel(service::kSocket);
    panel.write_image(0x5a5aa5a500000100);
    const std::string get = R"({"request":"get"})";
    const std::string want = panel.request_line(get) + "\n";

    // Two requests and a line that is not one: each answer, in order, as
    // the service wrote it.
    const std::string bad = "not json";
    const std::string want_bad = panel.request_line(bad) + "\n";
    auto run =
        run_program({"/bin/panel_raw", service::kSocket}, get + "\n" + bad + "\n" + get + "\n");
    CHECK_EQ(run.status, 0);
    CHECK_EQ(run.out, want + want_bad + want);
    CHECK_EQ(run.err, std::string());

    auto absent = run_program({"/bin/panel_raw", "/run/panel/absent.sock"}, get + "\n");
    CHECK_EQ(absent.status, 1);
    CHECK_EQ(
        absent.err,
        std::string("panel_raw: connect to /run/panel/absent.sock: No such file or directory\n"));
}

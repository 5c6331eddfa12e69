// The leak detector is reachable and its reports split into blocks.
#include "kmemleak.hpp"
#include "panel_test.hpp"

#include <chrono>
#include <optional>
#include <string>

using namespace panel::vmtest;

PANEL_TEST(kmemleak, splits_reports_into_blocks)
{
    const std::string text = "unreferenced object 0xc1234000 (size 96):\n"
                             "  comm \"insmod\", pid 60, jiffies 4294937296 (age 8.350s)\n"
                             "  backtrace:\n"
                             "    [<c0123456>] kmalloc_trace+0x1/0x2\n"
                             "unreferenced object 0xc1235000 (size 32):\n"
                             "  comm \"swapper/0\", pid 1, jiffies 4294937000\n";
    auto reports = kmemleak::parse_reports(text);
    REQUIRE_EQ(reports.size(), 2u);
    CHECK_EQ(reports[0].rfind("unreferenced object 0xc1234000 (size 96):\n", 0), 0u);
    CHECK(reports[0].find("kmalloc_trace") != std::string::npos);
    CHECK(reports[1].find("swapper/0") != std::string::npos);
    CHECK(kmemleak::parse_reports("").empty());
    // Where the allocation was made, for naming the test that made it.
    const auto first = kmemleak::report_origin(reports[0]);
    CHECK_EQ(first.pid, std::optional<int>(60));
    CHECK(first.age == std::optional<std::chrono::milliseconds>(8350));
    const auto second = kmemleak::report_origin(reports[1]);
    CHECK_EQ(second.pid, std::optional<int>(1));
    CHECK(!second.age.has_value());
}

PANEL_TEST(kmemleak, scans_on_request)
{
    REQUIRE(kmemleak::available());
    kmemleak::clear();
    // Nothing this run did has leaked yet; a report here is a kernel leak.
    auto reports = kmemleak::scan();
    CHECK_EQ(reports, std::vector<std::string>{});
}

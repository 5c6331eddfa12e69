// Load blinks every output three times, then the refresh thread re-sends
// the image every 200 ms until unload stops it. One load for the whole
// lifetime: the blink alone holds a load for about 1.9 s.
#include <algorithm>
#include <cstdint>
#include <string>

#include "kmodule.hpp"
#include "panel_test.hpp"
#include "shift595_board.hpp"
#include "sysinfo.hpp"

using namespace panel;
using namespace panel::vmtest;
using namespace panel::vmtest::shift595;

namespace {

bool logged(const std::vector<KmsgRecord> &log, std::string_view text)
{
    return std::any_of(log.begin(), log.end(), [&](const KmsgRecord &r) { return r.text == text; });
}

} // namespace

PANEL_TEST(shift595_load, blinks_refreshes_and_stops_at_unload)
{
    Load load;
    REQUIRE_EQ(load.result(), 0);
    CHECK_GE(load.end_ns() - load.start_ns(), 6 * msleep_floor_ns(300));
    CHECK(logged(load.log(), "Registered correctly with major number " +
                                 std::to_string(char_major(kNode).value_or(0))));
    CHECK(logged(load.log(), "update_led_thread start!!!\r"));
    CHECK_EQ(threads_by_comm(kThread).size(), 1u);

    note("the blink: all ones, then zero, three times, each held 300 ms");
    // The refresh thread may send its first frame before load returns.
    auto calls = pad_trace();
    auto blink = frames(calls);
    REQUIRE_GE(blink.size(), 6u);
    blink.resize(6);
    for (std::size_t i = 0; i < blink.size(); ++i) {
        check_frame(calls, blink[i]);
        CHECK_EQ(blink[i].value, i % 2 == 0 ? hc595_wire_mask : 0u);
        if (i > 0)
            CHECK_GE(blink[i].start_ns - blink[i - 1].end_ns, msleep_floor_ns(300));
    }
    // The module was never opened: it drove the pads as the platform left them.
    CHECK(std::none_of(calls.begin(), calls.end(),
                       [](const PadCall &c) { return c.op == PadOp::init || c.op == PadOp::oen; }));

    note("the refresh thread: one frame of the image per 200 ms sleep");
    auto refreshed = wait_for_frames(10, 0, kFrameWaitMs);
    REQUIRE(refreshed.has_value());
    auto refresh = frames(*refreshed);
    refresh.erase(refresh.begin(), refresh.begin() + 6);
    CHECK_GE(refresh.front().start_ns - blink.back().end_ns, msleep_floor_ns(300));
    for (std::size_t i = 0; i < refresh.size(); ++i) {
        check_frame(*refreshed, refresh[i]);
        CHECK_EQ(refresh[i].value, 0u);
        if (i > 0)
            CHECK_GE(refresh[i].start_ns - refresh[i - 1].end_ns, msleep_floor_ns(200));
    }

    note("unload: the thread stops first, nothing is sent afterwards");
    Kmsg kmsg;
    REQUIRE_EQ(load.unload(), 0);
    const std::uint64_t unloaded = now_ns();
    kmsg_mark("shift595 test: unloaded");
    sleep_ms(500);
    calls = pad_trace();
    CHECK(std::none_of(calls.begin(), calls.end(),
                       [&](const PadCall &c) { return c.t_ns >= unloaded; }));
    CHECK(threads_by_comm(kThread).empty());
    CHECK(!char_major(kNode).has_value());
    CHECK(!class_exists(kClass));
    CHECK(!stat_dev(kNode).has_value());
    auto log = logged_by_this_thread(kernel_records(kmsg.collect()));
    REQUIRE(!log.empty());
    CHECK_EQ(log.back().text, "Goodbye, driver!");
    CHECK_EQ(log.back().level, 6);
}

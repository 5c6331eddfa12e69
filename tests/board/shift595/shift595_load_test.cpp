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

// Refresh frames looked at: five periods for their median.
constexpr std::size_t kRefreshFrames = 6;
constexpr std::uint64_t kRefreshPeriodCeilingNs = 300 * kMs;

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
    }
    // The module was never opened: it drove the pads as the platform left them.
    CHECK(std::none_of(calls.begin(), calls.end(),
                       [](const PadCall &c) { return c.op == PadOp::init || c.op == PadOp::oen; }));

    note("the refresh thread: one frame of the image per 200 ms sleep");
    auto refreshed = wait_for_frames(6 + kRefreshFrames, 0, kFrameWaitMs);
    REQUIRE(refreshed.has_value());
    auto refresh = frames(*refreshed);
    refresh.erase(refresh.begin(), refresh.begin() + 6);
    for (const auto &frame : refresh) {
        check_frame(*refreshed, frame);
        CHECK_EQ(frame.value, 0u);
    }

    note("each blink frame, the last one too, is held 300 ms; each refresh sleeps 200 ms");
    std::vector<std::uint64_t> holds, sleeps, periods;
    for (std::size_t i = 1; i < blink.size(); ++i)
        holds.push_back(blink[i].start_ns - blink[i - 1].end_ns);
    holds.push_back(refresh.front().start_ns - blink.back().end_ns);
    for (std::size_t i = 1; i < refresh.size(); ++i) {
        sleeps.push_back(refresh[i].start_ns - refresh[i - 1].end_ns);
        periods.push_back(refresh[i].start_ns - refresh[i - 1].start_ns);
    }
    CHECK_GE(median(holds), msleep_floor_ns(300));
    CHECK_GE(median(sleeps), msleep_floor_ns(200));
    // From above too: a period half again as long as the sleep fails. A frame
    // and its sleep take about 230 ms on the board; the rest is room for a
    // slow host, which the median would have to lose on most periods.
    CHECK_LE(median(periods), kRefreshPeriodCeilingNs);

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

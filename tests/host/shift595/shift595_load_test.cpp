// The shift-register module loaded without its command buffer, a failure
// the board's allocation-failure walk may step over: load succeeds, the
// refresh thread runs, and writes return their count and change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

extern "C" {
#include "shift595/hc595_wire.h"
}

#include "shift595_node_access.h"

namespace {

namespace sim = panel::sim;
using Bytes = std::vector<unsigned char>;

// "update_led_thread" as the task's name keeps it: 15 characters.
bool thread_running()
{
    for (const auto &t : sim::kernel_threads())
        if (t.name == "update_led_thre" && t.state == sim::KThreadState::running)
            return true;
    return false;
}

// A woken thread runs once the scheduler gets to it.
bool thread_starts()
{
    for (int i = 0; i < 500 && !thread_running(); ++i)
        sim::sleep_board_ns(10'000'000);
    return thread_running();
}

TEST(Shift595Load, WithoutTheCommandBufferWritesChangeNothing)
{
    // The command buffer is the load's only allocation on the bench.
    sim::faults::fail_nth_allocation(1);
    ASSERT_EQ(sim::load_module(), 0);
    EXPECT_EQ(hc595_bench_command_buffer(), nullptr);
    EXPECT_EQ(sim::live_allocations(), 0u);
    EXPECT_TRUE(thread_starts());

    sim::UserFile node("tch74hc595");
    ASSERT_EQ(node.open_result(), 0);
    EXPECT_EQ(node.write(Bytes{1, 2, 3, 4, 5, 6, 7, 8}), 8);
    EXPECT_EQ(node.write(Bytes(100, 0x55)), 100);
    EXPECT_EQ(node.write(Bytes{}), 0);
    EXPECT_EQ(atomic64_read(&shift_register_image), 0);
    EXPECT_EQ(node.read(8).bytes, Bytes(8, 0));
    sim::kmsg_mark();
    for (const auto &record : sim::kernel_log())
        EXPECT_EQ(record.text.find("kenel write"), std::string::npos) << record.text;
    node.close();
    EXPECT_EQ(sim::unload_module(), 0);
    EXPECT_EQ(sim::leftovers(), std::vector<std::string>{});
}

} // namespace

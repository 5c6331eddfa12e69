// Load and unload of the shift-register module on the bench: the blink,
// the refresh thread and its stop, and the two failures that must not fail
// the load: no refresh thread, no command buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <sim/bench.hpp>
#include <sim/module.hpp>

#include <linux/errno.h>

#include "hc595_frame.hpp"

extern "C" {
#include "shift595/hc595_wire.h"
#include "shift595/shift595_node.h"
}

namespace {

namespace sim = panel::sim;
using Bytes = std::vector<unsigned char>;
constexpr std::uint64_t ms = 1'000'000;

std::vector<panel::Hc595Frame> frames()
{
    std::vector<panel::Hc595Frame> out;
    for (auto &f : panel::decode_hc595_frames(sim::pad_calls()))
        if (f.complete)
            out.push_back(std::move(f));
    return out;
}

std::vector<std::uint64_t> values(const std::vector<panel::Hc595Frame> &frames)
{
    std::vector<std::uint64_t> v;
    v.reserve(frames.size());
    for (const auto &f : frames)
        v.push_back(f.value);
    return v;
}

const std::vector<std::uint64_t> blink_values = {
    panel::hc595_wire_mask, 0, panel::hc595_wire_mask, 0, panel::hc595_wire_mask, 0};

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
        sim::sleep_board_ns(10 * ms);
    return thread_running();
}

TEST(Shift595Load, BlinksThenRefreshesUntilUnload)
{
    ASSERT_EQ(sim::load_module(), 0);
    auto blink = frames();
    ASSERT_GE(blink.size(), 6u);
    blink.resize(6);
    EXPECT_EQ(values(blink), blink_values);
    for (std::size_t i = 0; i < blink.size(); ++i) {
        EXPECT_TRUE(blink[i].shape_ok()) << panel::describe_hc595_frame(blink[i]);
        if (i > 0) {
            EXPECT_GE(blink[i].start_ns - blink[i - 1].end_ns, 300 * ms);
        }
    }
    EXPECT_TRUE(thread_starts());
    const auto log = sim::kernel_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), (sim::LogRecord{std::nullopt, "update_led_thread start!!!\r\n"}));

    sim::UserFile node("tch74hc595");
    ASSERT_EQ(node.write(Bytes{0x3c, 0, 0, 0, 0, 0x80, 0xff, 0xff}), 8);
    const std::uint64_t written = sim::board_ns();
    std::vector<panel::Hc595Frame> refresh;
    for (int wait = 0; wait < 100 && refresh.size() < 3; ++wait) {
        sim::sleep_board_ns(100 * ms);
        refresh.clear();
        for (const auto &f : frames())
            if (f.start_ns > written)
                refresh.push_back(f);
    }
    ASSERT_GE(refresh.size(), 3u);
    for (std::size_t i = 1; i < refresh.size(); ++i) {
        EXPECT_EQ(refresh[i].value, 0x80000000003cu);
        EXPECT_GE(refresh[i].start_ns - refresh[i - 1].end_ns, 200 * ms);
    }
    node.close();

    ASSERT_EQ(sim::unload_module(), 0);
    const auto sent = sim::pad_calls().size();
    sim::sleep_board_ns(500 * ms);
    EXPECT_EQ(sim::pad_calls().size(), sent);
    EXPECT_FALSE(thread_running());
    EXPECT_EQ(sim::kernel_log().back(), (sim::LogRecord{6, "Goodbye, driver!"}));
    EXPECT_EQ(sim::leftovers(), std::vector<std::string>{});
}

TEST(Shift595Load, WithoutTheRefreshThreadLoadSucceedsAndNothingFollowsTheBlink)
{
    sim::faults::fail_kthread_creation(-ENOMEM);
    ASSERT_EQ(sim::load_module(), 0);
    sim::sleep_board_ns(600 * ms);
    EXPECT_EQ(values(frames()), blink_values);
    EXPECT_TRUE(sim::kernel_threads().empty());
    for (const auto &r : sim::kernel_log())
        EXPECT_EQ(r.text.find("update_led_thread"), std::string::npos) << r.text;

    sim::UserFile node("tch74hc595");
    ASSERT_EQ(node.open_result(), 0);
    EXPECT_EQ(node.write(Bytes{1, 2, 3, 4, 5, 6, 7, 8}), 8);
    EXPECT_EQ(node.read(8).bytes, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    sim::sleep_board_ns(600 * ms);
    EXPECT_EQ(values(frames()), blink_values);
    node.close();
    EXPECT_EQ(sim::unload_module(), 0);
    EXPECT_EQ(sim::leftovers(), std::vector<std::string>{});
}

TEST(Shift595Load, WithoutTheCommandBufferWritesChangeNothing)
{
    // The command buffer is the load's only allocation on the bench.
    sim::faults::fail_nth_allocation(1);
    ASSERT_EQ(sim::load_module(), 0);
    EXPECT_EQ(command_buffer, nullptr);
    EXPECT_EQ(sim::live_allocations(), 0u);
    EXPECT_TRUE(thread_starts());

    sim::UserFile node("tch74hc595");
    ASSERT_EQ(node.open_result(), 0);
    EXPECT_EQ(node.write(Bytes{1, 2, 3, 4, 5, 6, 7, 8}), 8);
    EXPECT_EQ(node.write(Bytes(100, 0x55)), 100);
    EXPECT_EQ(node.write(Bytes{}), 0);
    EXPECT_EQ(atomic64_read(&shift_register_image), 0);
    EXPECT_EQ(node.read(8).bytes, Bytes(8, 0));
    EXPECT_TRUE(sim::kernel_log().back().text.find("kenel write") == std::string::npos);
    node.close();
    EXPECT_EQ(sim::unload_module(), 0);
    EXPECT_EQ(sim::leftovers(), std::vector<std::string>{});
}

} // namespace

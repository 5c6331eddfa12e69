// The stand-in's interrupt lines against the kernel's contract for threaded
// one-shot interrupts: masked from raise until the run returns, one edge kept
// while masked, edges matched against the current trigger, free_irq waiting
// for a run in progress and running the edge kept during it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sim/bench.hpp>

#include <sim/mdrv_gpio.hpp>
#include <linux/errno.h>
#include <linux/irq.h>

namespace {

using namespace panel::sim;

constexpr u8 pad = 10;
const unsigned int irq = pad_irq(pad);

// A thread function that notes each run and the level it read, and can be
// held inside a run until the test lets it go.
struct Probe {
    std::mutex lock;
    std::condition_variable changed;
    bool hold = false;
    int entered = 0;
    int inside = 0;
    int most_inside = 0;
    std::vector<int> levels;

    void wait_entered(int n)
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered >= n; });
    }

    void release()
    {
        std::lock_guard guard(lock);
        hold = false;
        changed.notify_all();
    }

    int runs_entered()
    {
        std::lock_guard guard(lock);
        return entered;
    }
};

irqreturn_t probe_thread(int, void *cookie)
{
    auto *probe = static_cast<Probe *>(cookie);
    u8 level = MDrv_GPIO_Pad_Read(pad);
    std::unique_lock guard(probe->lock);
    probe->levels.push_back(level);
    ++probe->entered;
    probe->most_inside = std::max(probe->most_inside, ++probe->inside);
    probe->changed.notify_all();
    probe->changed.wait(guard, [&] { return !probe->hold; });
    --probe->inside;
    return IRQ_HANDLED;
}

class IrqLines : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(request_threaded_irq(irq, nullptr, probe_thread,
                                       IRQF_ONESHOT | IRQF_TRIGGER_FALLING, "probe", &probe),
                  0);
    }

    void TearDown() override
    {
        probe.release();
        if (irq_line(irq)->requested)
            free_irq(irq, &probe);
    }

    unsigned int trigger_word() { return irqd_get_trigger_type(irq_get_irq_data(irq)); }

    Probe probe;
};

TEST_F(IrqLines, EdgesWhileMaskedRaiseTheLineOnceMoreOnUnmask)
{
    probe.hold = true;
    MDrv_GPIO_Pull_Low(pad); // raises the line: run 1 starts and is held
    probe.wait_entered(1);
    EXPECT_TRUE(irq_line(irq)->masked);

    // Two more falling edges while masked: the controller keeps one of them.
    MDrv_GPIO_Pull_High(pad);
    MDrv_GPIO_Pull_Low(pad);
    MDrv_GPIO_Pull_High(pad);
    MDrv_GPIO_Pull_Low(pad);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(probe.runs_entered(), 1) << "a run started while the line was masked";

    probe.release();
    wait_irqs_idle();
    EXPECT_EQ(irq_line(irq)->runs, 2u);
    EXPECT_EQ(probe.most_inside, 1);
    EXPECT_FALSE(irq_line(irq)->masked);
}

TEST_F(IrqLines, EdgesFireOnlyOnTheCurrentTrigger)
{
    ASSERT_EQ(pad_state(pad).level, 1);
    EXPECT_EQ(trigger_word(), IRQ_TYPE_EDGE_FALLING);
    EXPECT_TRUE(set_level(pad, 0));
    EXPECT_FALSE(set_level(pad, 1));

    ASSERT_EQ(irq_set_irq_type(irq, IRQ_TYPE_EDGE_RISING), 0);
    EXPECT_EQ(trigger_word(), IRQ_TYPE_EDGE_RISING);
    EXPECT_EQ(irq_line(irq)->trigger, static_cast<unsigned int>(IRQ_TYPE_EDGE_RISING));
    EXPECT_FALSE(set_level(pad, 0));
    EXPECT_TRUE(set_level(pad, 1));
    // 1 to 2 is high to high: no edge.
    EXPECT_FALSE(set_level(pad, 2));

    EXPECT_EQ(probe.levels, (std::vector<int>{0, 1}));
    EXPECT_EQ(irq_line(irq)->last_result, IRQ_HANDLED);
}

TEST_F(IrqLines, FreeIrqWaitsForTheRunInProgress)
{
    probe.hold = true;
    MDrv_GPIO_Pull_Low(pad);
    probe.wait_entered(1);

    std::atomic<bool> freed{false};
    const void *name = nullptr;
    std::thread freeing([&] {
        name = free_irq(irq, &probe);
        freed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(freed) << "free_irq returned while the thread function was still running";
    probe.release();
    freeing.join();
    EXPECT_STREQ(static_cast<const char *>(name), "probe");
    EXPECT_FALSE(irq_line(irq)->requested);
    EXPECT_FALSE(set_level(pad, 1) || set_level(pad, 0)) << "a freed line still fires";
}

// An edge that came during the run is run before free_irq returns, as the
// kernel's interrupt thread runs a pending wake before it stops; an edge
// after free_irq began finds no handler.
TEST_F(IrqLines, FreeIrqRunsTheEdgeThatCameDuringTheRun)
{
    probe.hold = true;
    MDrv_GPIO_Pull_Low(pad);
    probe.wait_entered(1);
    MDrv_GPIO_Pull_High(pad);
    MDrv_GPIO_Pull_Low(pad); // kept while the line is masked

    std::atomic<bool> freed{false};
    std::thread freeing([&] {
        free_irq(irq, &probe);
        freed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(freed);
    probe.release();
    freeing.join();
    EXPECT_EQ(probe.runs_entered(), 2) << "the edge kept during the run was dropped";
    EXPECT_FALSE(set_level(pad, 1) || set_level(pad, 0)) << "a freed line still fires";
    EXPECT_EQ(probe.runs_entered(), 2);
}

TEST(IrqRequest, RefusesWhatTheKernelRefuses)
{
    static Probe probe;
    EXPECT_EQ(
        request_threaded_irq(irq, nullptr, probe_thread, IRQF_TRIGGER_FALLING, "probe", &probe),
        -EINVAL)
        << "a thread-only request must be one-shot";
    EXPECT_EQ(request_threaded_irq(irq, nullptr, nullptr, IRQF_ONESHOT, "probe", &probe), -EINVAL);
    EXPECT_EQ(request_threaded_irq(static_cast<unsigned int>(-6), nullptr, probe_thread,
                                   IRQF_ONESHOT, "probe", &probe),
              -EINVAL);
    ASSERT_EQ(request_threaded_irq(irq, nullptr, probe_thread, IRQF_ONESHOT, "probe", &probe), 0);
    EXPECT_EQ(request_threaded_irq(irq, nullptr, probe_thread, IRQF_ONESHOT, "again", &probe),
              -EBUSY);
    faults::fail_irq_request(pad_irq(11), -ENOSPC);
    EXPECT_EQ(
        request_threaded_irq(pad_irq(11), nullptr, probe_thread, IRQF_ONESHOT, "probe", &probe),
        -ENOSPC);
    free_irq(irq, &probe);
}

} // namespace

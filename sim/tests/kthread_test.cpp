// The stand-in's kernel threads against the kernel's stop semantics.
#include <gtest/gtest.h>

#include <atomic>

#include <sim/kthreads.hpp>

#include <linux/delay.h>
#include <linux/errno.h>
#include <linux/kthread.h>

#include <sim/faults.hpp>

namespace {

using namespace panel::sim;

// Shared by the tests and not reset between them, so a check for 0 holds only if no earlier test
// in the same process ran the thread function.
std::atomic<int> calls{0};

// Counts its start before looping, which lets a test see that it was entered. The result 42 cannot
// be mistaken for an error code.
int counting_thread(void *)
{
    ++calls;
    while (!kthread_should_stop())
        msleep(1);
    return 42;
}

TEST(KThread, StoppedBeforeItWasWokenItNeverRuns)
{
    task_struct *task =
        kthread_create_on_node(counting_thread, nullptr, NUMA_NO_NODE, "idle_%d", 7);
    ASSERT_FALSE(IS_ERR(task));
    EXPECT_STREQ(task->comm, "idle_7");
    EXPECT_EQ(kernel_threads().at(0).state, KThreadState::created);
    EXPECT_EQ(kthread_stop(task), -EINTR);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(kernel_threads().at(0).state, KThreadState::stopped);
    EXPECT_FALSE(kernel_threads().at(0).ran);
}

TEST(KThread, StopWaitsForTheEndAndReturnsItsResult)
{
    task_struct *task = kthread_create_on_node(counting_thread, nullptr, NUMA_NO_NODE, "worker");
    ASSERT_FALSE(IS_ERR(task));
    EXPECT_EQ(wake_up_process(task), 1);
    EXPECT_EQ(wake_up_process(task), 0) << "a running thread is not woken again";
    // Stop only once the function has been entered: a thread stopped before that would return
    // -EINTR instead of 42.
    while (calls == 0)
        msleep(1);
    EXPECT_EQ(kthread_stop(task), 42);
    EXPECT_EQ(kernel_threads().at(0).state, KThreadState::stopped);
    EXPECT_TRUE(kernel_threads().at(0).ran);
}

// The error comes back encoded in the pointer, and the failed creation leaves no entry in the
// thread list.
TEST(KThread, CreationCanFail)
{
    faults::fail_kthread_creation(-ENOMEM);
    task_struct *task = kthread_create_on_node(counting_thread, nullptr, NUMA_NO_NODE, "worker");
    EXPECT_EQ(PTR_ERR(task), -ENOMEM);
    EXPECT_TRUE(kernel_threads().empty());
}

} // namespace

/*
 * Runs kernel threads as real threads that are held back until their first wake.
 * kthread_create_on_node starts the thread, which waits in thread_main until wake_up_process or
 * kthread_stop sets woken; kthread_stop then asks it to end, joins it and hands back its result.
 * The list of live threads owns the task objects, while a second list keeps a history entry for
 * each thread ever created, also after its task is gone. One mutex guards both lists and the
 * flags.
 */
#include <sim/kthreads.hpp>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "fault_state.hpp"

#include <sim/hooks.h>
#include <linux/kthread.h>

namespace panel::sim {
namespace {

struct KThread {
    task_struct task{};
    int (*fn)(void *) = nullptr;
    void *data = nullptr;
    std::size_t index = 0; // into the creation-order list
    // Set once and never cleared: a wake here only releases the first start.
    bool woken = false;
    bool should_stop = false;
    bool ran = false;
    bool finished = false;
    int result = 0;
    std::thread thread;
};

struct KThreads {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::unique_ptr<KThread>> live;
    std::vector<KThreadInfo> all;
    int next_pid = 2;
};

KThreads &state()
{
    static KThreads &k = *new KThreads;
    return k;
}

// Set by thread_main, so it stays null on threads that were not created through
// kthread_create_on_node.
thread_local KThread *current = nullptr;

// Caller holds the lock.
KThread *find(const task_struct *task)
{
    for (auto &k : state().live)
        if (&k->task == task)
            return k.get();
    return nullptr;
}

void thread_main(KThread *k)
{
    current = k;
    {
        std::unique_lock lock(state().lock);
        state().changed.wait(lock, [k] { return k->woken; });
        // Stopped before it first ran: as in the kernel, the function never runs.
        if (k->should_stop) {
            k->finished = true;
            return;
        }
        k->ran = true;
        state().all[k->index].ran = true;
        state().all[k->index].state = KThreadState::running;
    }
    // Called without the lock, since the function polls kthread_should_stop, which takes it.
    int result = k->fn(k->data);
    std::lock_guard guard(state().lock);
    k->result = result;
    k->finished = true;
    state().all[k->index].state = KThreadState::finished;
    state().changed.notify_all();
}

} // namespace

std::vector<KThreadInfo> kernel_threads()
{
    std::lock_guard guard(state().lock);
    return state().all;
}

} // namespace panel::sim

using namespace panel::sim;

extern "C" struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data,
                                                      int node, const char namefmt[], ...)
{
    (void)node;
    sim_might_sleep("kthread_create_on_node");
    // A failure comes back as an error pointer, not as null, so callers have to test it with
    // IS_ERR.
    if (auto err = detail::kthread_fault())
        return static_cast<task_struct *>(ERR_PTR(*err));

    auto k = std::make_unique<KThread>();
    va_list args;
    va_start(args, namefmt);
    std::vsnprintf(k->task.comm, sizeof(k->task.comm), namefmt, args);
    va_end(args);
    k->fn = threadfn;
    k->data = data;

    // Held across the thread's start: thread_main blocks on it until the thread is in both lists.
    std::lock_guard guard(state().lock);
    k->task.pid = state().next_pid++;
    k->index = state().all.size();
    state().all.push_back(KThreadInfo{k->task.comm, KThreadState::created, false});
    k->thread = std::thread(thread_main, k.get());
    task_struct *task = &k->task;
    // Moving the unique_ptr leaves the KThread where it is, so the returned task and the pointer
    // given to thread_main stay valid.
    state().live.push_back(std::move(k));
    return task;
}

// Returns 1 for the wake that starts the thread and 0 for later ones, which change nothing.
extern "C" int wake_up_process(struct task_struct *task)
{
    std::lock_guard guard(state().lock);
    KThread *k = find(task);
    if (!k)
        sim_unreachable("waking a task that is not a live kernel thread");
    if (k->woken)
        return 0;
    k->woken = true;
    state().changed.notify_all();
    return 1;
}

extern "C" bool kthread_should_stop(void)
{
    if (!current)
        sim_bug(__FILE__, __LINE__, "kthread_should_stop outside a kernel thread");
    std::lock_guard guard(state().lock);
    return current->should_stop;
}

extern "C" int kthread_stop(struct task_struct *task)
{
    sim_might_sleep("kthread_stop");
    std::unique_ptr<KThread> k;
    {
        std::lock_guard guard(state().lock);
        auto &live = state().live;
        for (auto it = live.begin(); it != live.end(); ++it) {
            if (&(*it)->task == task) {
                // Taking the entry out of the live list under the lock means that a second stop of
                // the same task finds nothing and ends in sim_bug.
                k = std::move(*it);
                live.erase(it);
                break;
            }
        }
        if (!k)
            sim_bug(__FILE__, __LINE__, "kthread_stop of a task that is not a live kernel thread");
        k->should_stop = true;
        // Without this, a thread that was never woken would stay in its first wait and the join
        // would hang.
        k->woken = true;
        state().changed.notify_all();
    }
    // Joined without the lock, which the thread needs to poll should_stop and to record its
    // result.
    k->thread.join();
    std::lock_guard guard(state().lock);
    state().all[k->index].state = KThreadState::stopped;
    // The task is gone now; a later use of it is a use after free.
    return k->ran ? k->result : -EINTR;
}

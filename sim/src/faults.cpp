/*
 * Holds one process-wide set of fault switches that tests turn on through the faults functions and
 * the simulated kernel calls read back through the detail functions. Setters and queries alike go
 * through one helper that takes the same mutex, so they may come from different threads. An error
 * or a dropped line stays set until clear_all, while the allocation countdown turns itself off
 * when it fires.
 */
#include <sim/faults.hpp>

#include <map>
#include <mutex>
#include <set>

#include "fault_state.hpp"

namespace panel::sim {
namespace {

struct Faults {
    std::mutex lock;
    unsigned int allocations_until_failure = 0; // 0: off
    std::optional<int> chrdev, device_class, device, kthread;
    std::map<std::uint8_t, int> irq_lookup;
    std::map<unsigned int, int> irq_request;
    std::set<unsigned int> irq_data_dropped;
};

Faults &state()
{
    // Allocated once and never deleted, so a thread still running at process exit does not meet a
    // destroyed mutex.
    static Faults &f = *new Faults;
    return f;
}

// Runs f under the mutex and returns its result by value, so nothing refers to the state after the
// unlock. f must not call another function that uses locked: the mutex is not recursive.
template <typename F> auto locked(F f)
{
    std::lock_guard guard(state().lock);
    return f(state());
}

} // namespace

void faults::fail_nth_allocation(unsigned int n)
{
    locked([n](Faults &f) { f.allocations_until_failure = n; });
}
void faults::fail_chrdev_registration(int err)
{
    locked([err](Faults &f) { f.chrdev = err; });
}
void faults::fail_class_creation(int err)
{
    locked([err](Faults &f) { f.device_class = err; });
}
void faults::fail_device_creation(int err)
{
    locked([err](Faults &f) { f.device = err; });
}
void faults::fail_irq_lookup(std::uint8_t pad, int err)
{
    locked([&](Faults &f) { f.irq_lookup[pad] = err; });
}
void faults::fail_irq_request(unsigned int irq, int err)
{
    locked([&](Faults &f) { f.irq_request[irq] = err; });
}
void faults::drop_irq_data(unsigned int irq)
{
    locked([irq](Faults &f) { f.irq_data_dropped.insert(irq); });
}
void faults::fail_kthread_creation(int err)
{
    locked([err](Faults &f) { f.kthread = err; });
}
void faults::clear_all()
{
    locked([](Faults &f) {
        f.allocations_until_failure = 0;
        f.chrdev = f.device_class = f.device = f.kthread = std::nullopt;
        f.irq_lookup.clear();
        f.irq_request.clear();
        f.irq_data_dropped.clear();
    });
}

bool detail::allocation_should_fail()
{
    return locked([](Faults &f) {
        // Set to 3, the counter goes to 2, then 1, and the third allocation brings it to 0 and
        // fails. Testing for 0 first keeps a switched-off counter from wrapping round.
        return f.allocations_until_failure != 0 && --f.allocations_until_failure == 0;
    });
}
std::optional<int> detail::chrdev_fault()
{
    return locked([](Faults &f) { return f.chrdev; });
}
std::optional<int> detail::class_fault()
{
    return locked([](Faults &f) { return f.device_class; });
}
std::optional<int> detail::device_fault()
{
    return locked([](Faults &f) { return f.device; });
}
std::optional<int> detail::kthread_fault()
{
    return locked([](Faults &f) { return f.kthread; });
}
std::optional<int> detail::irq_lookup_fault(std::uint8_t pad)
{
    return locked([pad](Faults &f) -> std::optional<int> {
        auto it = f.irq_lookup.find(pad);
        return it == f.irq_lookup.end() ? std::nullopt : std::optional<int>(it->second);
    });
}
std::optional<int> detail::irq_request_fault(unsigned int irq)
{
    return locked([irq](Faults &f) -> std::optional<int> {
        auto it = f.irq_request.find(irq);
        return it == f.irq_request.end() ? std::nullopt : std::optional<int>(it->second);
    });
}
bool detail::irq_data_dropped(unsigned int irq)
{
    return locked([irq](Faults &f) { return f.irq_data_dropped.count(irq) != 0; });
}

} // namespace panel::sim

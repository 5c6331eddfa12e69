/*
 * Keeps an interrupt mask and a preemption count for each host thread in thread-local storage, and
 * reports a sleeping call made while either one forbids sleeping. Mask and count need no lock,
 * since a thread touches just its own; the counter that hands out CPU numbers is shared and
 * therefore atomic.
 */
#include "context.hpp"

#include <atomic>
#include <string>

#include "reports.hpp"

#include <sim/hooks.h>
#include <linux/irqflags.h>

namespace panel::sim::detail {
namespace {

std::atomic<int> next_cpu{0};

struct ThreadContext {
    int cpu = next_cpu.fetch_add(1);
    bool irqs_off = false;
    int preempt_count = 0;
};

ThreadContext &context()
{
    thread_local ThreadContext ctx;
    return ctx;
}

} // namespace

int this_cpu() { return context().cpu; }
int this_owner() { return context().cpu + 1; }
bool irqs_off() { return context().irqs_off; }
void set_irqs_off(bool off) { context().irqs_off = off; }
int preempt_count() { return context().preempt_count; }

} // namespace panel::sim::detail

using namespace panel::sim::detail;

extern "C" void sim_might_sleep(const char *where)
{
    if (irqs_off() || preempt_count() > 0)
        panel::sim::detail::report(
            std::string("BUG: sleeping function called from invalid context in ") + where +
            " (irqs_disabled " + std::to_string(irqs_off()) + ", preempt_count " +
            std::to_string(preempt_count()) + ")");
}

extern "C" void sim_preempt_disable(void) { ++context().preempt_count; }

extern "C" void sim_preempt_enable(void)
{
    if (--context().preempt_count < 0)
        panel::sim::detail::report("BUG: preempt count went negative");
}

extern "C" unsigned long sim_local_irq_save(void)
{
    // The state before masking is what makes nesting work: an inner save returns 1, so its restore
    // leaves interrupts off, and the outer save's 0 turns them on again.
    unsigned long flags = irqs_off() ? 1 : 0;
    set_irqs_off(true);
    return flags;
}

extern "C" void sim_local_irq_restore(unsigned long flags) { set_irqs_off(flags != 0); }

extern "C" int irqs_disabled(void) { return irqs_off() ? 1 : 0; }

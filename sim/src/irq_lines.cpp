/*
 * Models 256 interrupt lines, one per pad, each running its threaded handler on a thread of its
 * own. request_threaded_irq starts that thread, raise queues a run for a pad edge or a fire call,
 * line_thread carries it out, and free_irq drains the line and joins the thread. One mutex and one
 * condition variable serve all the lines, so a waiter rechecks its own condition after each wake.
 * An accepted raise gets a ticket number, and wait_for returns once the line's done count has
 * reached it.
 */
#include <sim/irq.hpp>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "irq_internal.hpp"
#include "fault_state.hpp"
#include "reports.hpp"

#include <sim/hooks.h>
#include <linux/errno.h>
#include <linux/irq.h>
#include <linux/printk.h>

namespace panel::sim {
namespace {

struct Line {
    unsigned int irq = 0;
    std::uint8_t pad = 0;
    irq_common_data common{};
    irq_data data{};

    bool requested = false;
    irq_handler_t thread_fn = nullptr;
    unsigned long flags = 0;
    const char *name = nullptr; // the caller's string, as the kernel keeps it
    void *dev_id = nullptr;
    std::thread thread;
    std::thread::id thread_id;

    bool queued = false;  // raised, the thread not yet running it
    bool running = false; // the thread function is running
    bool latched = false; // an edge came while masked
    bool freeing = false;
    // issued is the newest ticket handed out and done the newest one completed. Neither is reset
    // by a new request, so tickets stay unique over the life of the line.
    std::uint64_t issued = 0, done = 0;
    std::uint64_t queued_ticket = 0, latched_ticket = 0;
    std::uint64_t runs = 0;
    int last_result = -1;
};

struct Lines {
    std::mutex lock;
    std::condition_variable changed;
    // Indexed by pad. The array never moves or grows, so pointers to a Line or its irq_data stay
    // valid for the whole process.
    std::array<Line, 256> lines;

    Lines()
    {
        for (unsigned int pad = 0; pad < lines.size(); ++pad) {
            Line &line = lines[pad];
            line.irq = pad_irq(static_cast<std::uint8_t>(pad));
            line.pad = static_cast<std::uint8_t>(pad);
            line.data.irq = line.irq;
            line.data.hwirq = pad;
            line.data.common = &line.common;
        }
    }
};

Lines &state()
{
    static Lines &s = *new Lines;
    return s;
}

// Null for a number outside the 256 lines. It needs no lock, as it only computes an address.
Line *find(unsigned int irq)
{
    if (irq < irq_base || irq >= irq_base + 256)
        return nullptr;
    return &state().lines[irq - irq_base];
}

unsigned int trigger_of(const Line &line)
{
    return line.common.state_use_accessors & IRQD_TRIGGER_MASK;
}

// Replaces the trigger bits and keeps the other state bits. Caller holds the lock. A level type is
// reported but still stored; pad_edge looks only at the edge bits.
void set_trigger(Line &line, unsigned int type)
{
    if (type & IRQ_TYPE_LEVEL_MASK)
        detail::report("level triggers are not modelled on the bench (irq " +
                       std::to_string(line.irq) + ", type " + std::to_string(type) + ")");
    line.common.state_use_accessors =
        (line.common.state_use_accessors & ~IRQD_TRIGGER_MASK) | (type & IRQD_TRIGGER_MASK);
}

// Caller holds the lock. The ticket the raise will complete with, if any.
std::optional<std::uint64_t> raise(Line &line)
{
    if (!line.requested || line.freeing)
        return std::nullopt;
    if (line.queued || line.running) {
        // One-shot: masked until the run returns; the controller keeps one edge.
        if (!line.latched) {
            line.latched = true;
            line.latched_ticket = ++line.issued;
        }
        // Later edges share the latched ticket. If edge 1 is running with ticket 1, edges 2 and 3
        // both get ticket 2, and the handler runs twice in all, not three times.
        return line.latched_ticket;
    }
    line.queued = true;
    line.queued_ticket = ++line.issued;
    state().changed.notify_all();
    return line.queued_ticket;
}

void line_thread(Line *line)
{
    std::unique_lock lock(state().lock);
    for (;;) {
        state().changed.wait(lock, [&] { return line->queued || line->freeing; });
        // A raise that came before free_irq still runs: free_irq waits for it.
        if (!line->queued)
            break;
        line->queued = false;
        line->running = true;
        // What the run needs is copied while the lock is held. The handler then runs without it,
        // so that new edges can be latched meanwhile and the handler can call functions here that
        // take the lock.
        const std::uint64_t ticket = line->queued_ticket;
        const irq_handler_t fn = line->thread_fn;
        void *dev_id = line->dev_id;
        lock.unlock();
        const irqreturn_t result = fn(static_cast<int>(line->irq), dev_id);
        lock.lock();
        line->running = false;
        line->last_result = result;
        ++line->runs;
        line->done = ticket;
        // The edge kept while masked runs next, also when free_irq waits:
        // the kernel's thread runs a pending wake before it stops.
        if (line->latched) {
            // This happens in the same locked section that cleared running, so wait_irqs_idle and
            // free_irq cannot take the line for idle while an edge is still pending.
            line->latched = false;
            line->queued = true;
            line->queued_ticket = line->latched_ticket;
        }
        state().changed.notify_all();
    }
}

IrqLine describe(const Line &line)
{
    IrqLine info;
    info.irq = line.irq;
    info.pad = line.pad;
    info.requested = line.requested;
    info.name = line.name ? line.name : "";
    info.flags = line.flags;
    info.dev_id = line.dev_id;
    info.thread_fn = line.thread_fn;
    info.trigger = trigger_of(line);
    info.runs = line.runs;
    info.last_result = line.last_result;
    info.masked = line.queued || line.running;
    return info;
}

} // namespace

std::optional<IrqLine> irq_line(unsigned int irq)
{
    Line *line = find(irq);
    if (!line)
        return std::nullopt;
    std::lock_guard guard(state().lock);
    return describe(*line);
}

std::vector<IrqLine> requested_irqs()
{
    std::vector<IrqLine> list;
    std::lock_guard guard(state().lock);
    for (const Line &line : state().lines)
        if (line.requested)
            list.push_back(describe(line));
    return list;
}

// Raises the line whatever its trigger type and blocks until that run has returned. False means
// the number is out of range, or the line is not requested or is being freed. It must not be
// called from the line's own handler: the run it waits for cannot start until that handler
// returns.
bool fire(unsigned int irq)
{
    Line *line = find(irq);
    if (!line)
        return false;
    std::optional<std::uint64_t> ticket;
    {
        // The lock is dropped before wait_for, which takes it again itself.
        std::lock_guard guard(state().lock);
        ticket = raise(*line);
    }
    if (ticket)
        detail::wait_for({irq, *ticket});
    return ticket.has_value();
}

void wait_irqs_idle()
{
    std::unique_lock lock(state().lock);
    state().changed.wait(lock, [] {
        for (const Line &line : state().lines)
            if (line.queued || line.running || line.latched)
                return false;
        return true;
    });
}

std::optional<detail::Ticket> detail::pad_edge(std::uint8_t pad, std::uint8_t old_level,
                                               std::uint8_t new_level)
{
    // Only the change between zero and nonzero counts: 0 to 5 is a rising edge, 1 to 3 is none.
    // The ticket is returned without waiting, so the caller chooses when to call wait_for.
    const bool rising = old_level == 0 && new_level != 0;
    const bool falling = old_level != 0 && new_level == 0;
    if (!rising && !falling)
        return std::nullopt;
    std::lock_guard guard(state().lock);
    Line &line = state().lines[pad];
    const unsigned int trigger = trigger_of(line);
    if (!(rising && (trigger & IRQ_TYPE_EDGE_RISING)) &&
        !(falling && (trigger & IRQ_TYPE_EDGE_FALLING)))
        return std::nullopt;
    auto ticket = raise(line);
    if (!ticket)
        return std::nullopt;
    return Ticket{line.irq, *ticket};
}

void detail::wait_for(const Ticket &ticket)
{
    Line *line = find(ticket.irq);
    std::unique_lock lock(state().lock);
    // The test is >= because done may already have moved past this ticket, through a later run or
    // through free_irq setting it to issued.
    state().changed.wait(lock, [&] { return line->done >= ticket.number; });
}

} // namespace panel::sim

using namespace panel::sim;

extern "C" int request_threaded_irq(unsigned int irq, irq_handler_t handler,
                                    irq_handler_t thread_fn, unsigned long flags, const char *name,
                                    void *dev)
{
    sim_might_sleep("request_threaded_irq");
    // An injected error comes before the argument checks, so it wins even when the arguments are
    // bad.
    if (auto err = detail::irq_request_fault(irq))
        return *err;
    if ((flags & IRQF_SHARED) && !dev)
        return -EINVAL;
    Line *line = find(irq);
    if (!line)
        return -EINVAL;
    if (!handler && !thread_fn)
        return -EINVAL;
    if (handler)
        sim_unreachable("a primary interrupt handler");
    if (flags & IRQF_SHARED)
        sim_unreachable("a shared interrupt");
    if (!(flags & IRQF_ONESHOT)) {
        printk(KERN_ERR
               "genirq: Threaded irq requested with handler=NULL and !ONESHOT for %s (irq %u)\n",
               name, irq);
        return -EINVAL;
    }

    std::lock_guard guard(state().lock);
    if (line->requested) {
        printk(KERN_ERR "genirq: Flags mismatch irq %u. %08lx (%s) vs. %08lx (%s)\n", irq, flags,
               name, line->flags, line->name);
        return -EBUSY;
    }
    // Without trigger bits in flags, the line keeps the type it already had, for example from
    // irq_set_irq_type.
    if (flags & IRQF_TRIGGER_MASK)
        set_trigger(*line, static_cast<unsigned int>(flags & IRQF_TRIGGER_MASK));
    line->requested = true;
    line->thread_fn = thread_fn;
    line->flags = flags;
    line->name = name;
    line->dev_id = dev;
    line->latched = line->queued = false;
    // The new thread first has to take the lock held here, so it sees the line only after
    // thread_id is set as well.
    line->thread = std::thread(line_thread, line);
    line->thread_id = line->thread.get_id();
    return 0;
}

extern "C" const void *free_irq(unsigned int irq, void *dev_id)
{
    sim_might_sleep("free_irq");
    Line *line = find(irq);
    std::unique_lock lock(state().lock);
    // dev_id must be the pointer given at request time. A second free_irq during a release in
    // progress is turned away by the freeing flag.
    if (!line || !line->requested || line->freeing || line->dev_id != dev_id) {
        lock.unlock();
        detail::report("WARNING: Trying to free already-free IRQ " + std::to_string(irq));
        return nullptr;
    }
    // The thread would otherwise wait for its own run to end and then join itself.
    if (line->thread_id == std::this_thread::get_id())
        sim_bug(__FILE__, __LINE__, "free_irq called from the line's own thread");
    // New edges find no handler from here on; one that came during a run
    // in progress runs before the release completes.
    line->freeing = true;
    state().changed.notify_all();
    state().changed.wait(lock, [&] { return !line->queued && !line->running && !line->latched; });
    // The join runs without the lock because line_thread must take it again to leave its loop.
    // Meanwhile requested and freeing both stay true, so a new request gets -EBUSY and a new edge
    // is refused.
    std::thread thread = std::move(line->thread);
    lock.unlock();
    thread.join();
    lock.lock();
    const char *name = line->name;
    line->requested = false;
    line->freeing = false;
    line->thread_fn = nullptr;
    line->dev_id = nullptr;
    line->flags = 0;
    line->name = nullptr;
    line->done = line->issued; // nothing raised before the release runs any more
    state().changed.notify_all();
    return name;
}

extern "C" struct irq_data *irq_get_irq_data(unsigned int irq)
{
    Line *line = find(irq);
    if (!line || detail::irq_data_dropped(irq))
        return nullptr;
    return &line->data;
}

extern "C" int irq_set_irq_type(unsigned int irq, unsigned int type)
{
    Line *line = find(irq);
    if (!line)
        return -EINVAL;
    std::lock_guard guard(state().lock);
    set_trigger(*line, type & IRQ_TYPE_SENSE_MASK);
    return 0;
}

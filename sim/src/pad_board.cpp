/*
 * Keeps the state of 256 GPIO pads and a log of the driver calls made on them. The MDrv_GPIO
 * functions log each call, while set_level and set_levels change levels without leaving a log
 * entry. Both ways of changing a level store it under the board lock and tell the interrupt code
 * about the old and new level after the lock is released. Only set_levels then waits for the
 * interrupt runs its edges started.
 */
#include <sim/board.hpp>

#include <array>
#include <mutex>

#include "context.hpp"
#include "fault_state.hpp"
#include "irq_internal.hpp"

#include <sim/clock.hpp>
#include <sim/irq.hpp>

#include <sim/mdrv_gpio.hpp>

namespace panel::sim {
namespace {

struct Pad {
    PadState state;
};

struct Board {
    std::mutex lock;
    // One slot for each value a std::uint8_t can hold, so a pad number indexes the array without a
    // range check.
    std::array<Pad, 256> pads;
    std::vector<PadCall> calls;
    // Not reset by clear_pad_calls, so sequence numbers keep rising across a clear.
    std::uint64_t next_seq = 1;
};

Board &board()
{
    static Board &b = *new Board;
    return b;
}

// Caller holds the lock.
void record(PadOp op, std::uint8_t pad, int value)
{
    Board &b = board();
    b.calls.push_back(
        PadCall{b.next_seq++, board_ns(), detail::this_cpu(), detail::irqs_off(), op, pad, value});
}

// Changes the stored level; returns the level the pad had until now.
std::uint8_t store_level(std::uint8_t pad, std::uint8_t level)
{
    Pad &p = board().pads[pad];
    const std::uint8_t old = p.state.level;
    p.state.level = level;
    return old;
}

// The log entry and the new level go in under one hold of the lock, so no reader sees one without
// the other. The lock is released before pad_edge because an interrupt thread that reads the pad
// takes this same non-recursive lock.
void drive(std::uint8_t pad, std::uint8_t level, PadOp op)
{
    std::uint8_t old;
    {
        std::lock_guard guard(board().lock);
        record(op, pad, 0);
        old = store_level(pad, level);
    }
    // A driven pad never waits for an interrupt run: callers may have
    // interrupts masked.
    detail::pad_edge(pad, old, level);
}

// Logs the call and applies the change in one hold of the lock. It reports no edge, so apply must
// leave the level alone.
template <typename F> void change(std::uint8_t pad, PadOp op, F apply)
{
    std::lock_guard guard(board().lock);
    record(op, pad, 0);
    apply(board().pads[pad].state);
}

} // namespace

PadState pad_state(std::uint8_t pad)
{
    std::lock_guard guard(board().lock);
    return board().pads[pad].state;
}

// True if the change started an interrupt run, which has then finished; false if it started none.
bool set_level(std::uint8_t pad, std::uint8_t level) { return set_levels({{pad, level}}) != 0; }

// Stores the whole set under one lock before reporting any edge, so a handler for the first pad
// already reads the new level of the last. A pad may appear twice: from level 1, the pairs (p, 0)
// and (p, 1) record old levels 1 and 0 and so report both edges. The result counts interrupt runs,
// not pads.
int set_levels(const std::vector<std::pair<std::uint8_t, std::uint8_t>> &levels)
{
    std::vector<std::uint8_t> old;
    {
        std::lock_guard guard(board().lock);
        for (auto [pad, level] : levels)
            old.push_back(store_level(pad, level));
    }
    std::vector<detail::Ticket> tickets;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (auto ticket = detail::pad_edge(levels[i].first, old[i], levels[i].second))
            tickets.push_back(*ticket);
    // Waiting starts only after the last edge is reported, so a slow run on one pad does not hold
    // back the edges of the others.
    for (const auto &ticket : tickets)
        detail::wait_for(ticket);
    return static_cast<int>(tickets.size());
}

std::vector<PadCall> pad_calls()
{
    std::lock_guard guard(board().lock);
    return board().calls;
}

int current_cpu() { return detail::this_cpu(); }

void clear_pad_calls()
{
    std::lock_guard guard(board().lock);
    board().calls.clear();
}

} // namespace panel::sim

using namespace panel::sim;
using panel::PadOp;

extern "C" void MDrv_GPIO_Init(void)
{
    std::lock_guard guard(board().lock);
    // Pad 0 and value 0 are only fillers here. The call is logged, but the stored pad states stay
    // as they were.
    record(PadOp::init, 0, 0);
}

extern "C" void MDrv_GPIO_Pad_Set(u8 pad)
{
    change(pad, PadOp::set, [](PadState &s) { s.function = PadFunction::gpio; });
}

extern "C" void MDrv_GPIO_Pad_Oen(u8 pad)
{
    change(pad, PadOp::oen, [](PadState &s) { s.direction = PadDirection::output; });
}

extern "C" void MDrv_GPIO_Pad_Odn(u8 pad)
{
    change(pad, PadOp::odn, [](PadState &s) { s.direction = PadDirection::input; });
}

extern "C" u8 MDrv_GPIO_Pad_Read(u8 pad)
{
    std::lock_guard guard(board().lock);
    const u8 level = board().pads[pad].state.level;
    // Logged in the same hold of the lock as the read, so the log shows exactly the level the
    // caller got.
    record(PadOp::read, pad, level);
    return level;
}

extern "C" void MDrv_GPIO_Pull_High(u8 pad) { drive(pad, 1, PadOp::high); }
extern "C" void MDrv_GPIO_Pull_Low(u8 pad) { drive(pad, 0, PadOp::low); }

extern "C" int MDrv_GPIO_To_Irq(u8 pad)
{
    int irq = static_cast<int>(pad_irq(pad));
    // An injected fault replaces the interrupt number, and the replacement is what gets both
    // logged and returned.
    if (auto err = detail::irq_lookup_fault(pad))
        irq = *err;
    std::lock_guard guard(board().lock);
    record(PadOp::to_irq, pad, irq);
    return irq;
}

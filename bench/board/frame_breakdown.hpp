// Where the refresh thread's processor time goes in each 74HC595 frame,
// from the kernel's trace events and the stand-in's pad call record, both
// on the board's monotonic clock.
//
// The thread's on-CPU spans come from sched_switch, its wake-ups from
// sched_wakeup, and what the scheduler counts as its processor time from
// sched_stat_runtime (each gives the time added since the last count; the
// first of a run shows where counting began, which may be before the
// switch-in: woken on an idle CPU, the switch can reuse the clock reading
// of the enqueue). Hard interrupts, IPIs
// and softirqs come from their entry and exit events; each is charged to
// the context innermost at the time (an interrupt inside a softirq is the
// interrupt's). Its own timer start (the msleep after the frame, outside any
// interrupt) ends the busy wait. A frame's time, switch-in to the switch-out
// into sleep, falls into:
//
//   before  switch-in to latch low            (its own code)
//   masked  latch low to latch high           (interrupts masked)
//   wait    latch high to its sleep timer     (the busy wait)
//   after   the sleep timer to switch-out     (its own code)
//
// with interrupt time taken out of each part and counted on its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hc595_frame.hpp"
#include "report.hpp"
#include "trace_text.hpp"

namespace panel::bench {

struct IrqShare {
    unsigned runs = 0; // handler entries in the thread's time
    double us = 0;
};

struct FrameParts {
    std::uint64_t start_ns = 0;                // latch low
    bool wait_end_seen = false;                // else the wait runs to switch-out
    TracedFrame time;                          // IPIs count as hard interrupts
    std::map<std::string, IrqShare> by_source; // "irq 18 arch_timer", "softirq TIMER"
};

struct Breakdown {
    std::vector<FrameParts> frames;
    double window_spans_us = 0;        // every span of the thread inside the window
    unsigned frames_without_spans = 0; // the trace did not hold the frame's whole run
};

// @frames: the complete frames whose run the trace should hold; the window,
// from @begin_ns to @end_ns, starts and ends while the thread sleeps.
Breakdown break_down_frames(const std::vector<TraceEvent> &events,
                            const std::vector<Hc595Frame> &frames, int pid, std::uint64_t begin_ns,
                            std::uint64_t end_ns);

} // namespace panel::bench

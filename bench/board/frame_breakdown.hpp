// Where the refresh thread's processor time goes in each 74HC595 frame,
// from the kernel's trace events and the stand-in's pad call record, both
// on the board's monotonic clock.
//
// The thread's on-CPU spans come from sched_switch. Hard interrupts, IPIs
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
#include "trace_text.hpp"

namespace panel::bench {

struct IrqShare {
    unsigned runs = 0; // handler entries in the thread's time
    double us = 0;
};

struct FrameParts {
    std::uint64_t start_ns = 0; // latch low
    unsigned spans = 0;         // more than one: the thread was preempted
    bool wait_end_seen = false; // else the wait runs to switch-out
    double on_cpu_us = 0;
    double before_us = 0, masked_us = 0, wait_us = 0, after_us = 0;
    double hardirq_us = 0, softirq_us = 0; // IPIs count as hard interrupts
    double irq_in_wait_us = 0;             // of both, what fell inside the wait
    std::map<std::string, IrqShare> by_source; // "irq 18 arch_timer", "softirq TIMER"
};

struct Breakdown {
    std::vector<FrameParts> frames;
    unsigned frames_without_spans = 0; // the trace did not hold the frame's whole run
};

// @frames: the complete frames whose run the trace should hold.
Breakdown break_down_frames(const std::vector<TraceEvent> &events,
                            const std::vector<Hc595Frame> &frames, int pid);

} // namespace panel::bench

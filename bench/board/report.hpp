// What one benchmark run found: one row per figure, each with the
// reference it is divided by, and the samples behind the two plots. Printed
// as a table for people and as JSON for comparing runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace panel::bench {

struct Row {
    std::string key;    // stable name, for comparing runs
    std::string figure; // what was measured
    std::optional<double> value;
    std::string unit; // of both value and reference
    std::optional<double> reference;
    std::string reference_what; // where the reference comes from
    std::string note;           // sample count, spread, or why nothing was measured

    std::optional<double> ratio() const;
};

// One run of the encoder step sweep.
struct SweepPoint {
    double asked_per_s = 0;     // the rate asked of the step generator
    double offered_per_s = 0;   // steps made per second of the run
    double delivered_per_s = 0; // correct records read per second of the run
    unsigned offered = 0;
    unsigned delivered = 0;         // records with the right code and value
    unsigned lost = 0;              // steps that never came out as a record
    unsigned misread = 0;           // records with the wrong value, or one too many
    unsigned long long skipped = 0; // generator periods missed
    unsigned queue_full = 0;        // "fifo No memory space" lines logged
    double reader_polls_per_s = 0;  // reads the draining reader made
    bool lossless() const { return lost == 0 && misread == 0; }
};

// One refresh frame of the traced window: where the refresh thread's time
// on the CPU went, in µs. The parts add up to on_cpu_us.
struct TracedFrame {
    double on_cpu_us = 0;
    double before_us = 0, masked_us = 0, wait_us = 0, after_us = 0;
    double hardirq_us = 0, softirq_us = 0;
    double irq_in_wait_us = 0; // of the interrupts, what came during the wait
    unsigned spans = 0;        // more than one: the thread was preempted
    // What the scheduler counted for the run (sched_stat_runtime), and how
    // much of it lies before the switch-in; its wake-up to its switch-in.
    // NaN when the trace does not hold them.
    double counted_us = 0;
    double counted_before_in_us = 0;
    double wake_to_run_us = 0;
};

struct Report {
    std::string kernel;
    std::string mode; // "full" or "quick"
    double seconds_asked = 0;
    double board_seconds = 0; // the benchmark's own time on the board
    std::vector<Row> rows;
    std::vector<double> latency_us; // edge to record read, one per step
    // Encoder 0 alone, edges spaced: edge to record read (the keypad) and
    // edge to evdev event read (the kernel's rotary-encoder driver).
    std::vector<double> ours1_latency_us;
    std::vector<double> peer_latency_us;
    std::vector<SweepPoint> sweep;
    std::vector<TracedFrame> traced_frames;

    void add(Row row) { rows.push_back(std::move(row)); }
};

std::string format_table(const Report &report);
std::string format_json(const Report &report);

// A number as the table shows it: four significant digits.
std::string format_number(double value);

} // namespace panel::bench

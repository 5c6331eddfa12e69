/*
 * Records the kernel trace while the refresh thread sends a few frames and writes the figures into
 * the report as rows. trace_refresh_frames runs the steps in order: record_window brackets a sleep
 * with two snapshots, frames_between picks the frames whose latch went low between them,
 * break_down_frames splits their time, and add_part_rows reports medians. The snapshot times serve
 * as the window for both the frames and the spans. When recording fails, no frame is found or no
 * run is whole, add_unmeasured_rows writes the same part rows without figures, so the report keeps
 * its set of rows.
 */
#include "frame_trace.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "board_io.hpp"
#include "frame_breakdown.hpp"
#include "hc595_frame.hpp"
#include "padsim.hpp"
#include "stats.hpp"
#include "thread_watch.hpp"
#include "trace_text.hpp"
#include "tracefs.hpp"

namespace panel::bench {
namespace {

namespace padsim = panel::vmtest::padsim;

constexpr double kPeriodS = 0.23; // 200 ms of sleep, rounded up to jiffies, and the frame
constexpr unsigned kBufferKbPerCpu = 1024;

// The snapshots give the window's bounds and the thread's runtime at each; text and lost are what
// the trace returned when it was stopped.
struct TracedWindow {
    Snapshot before, after;
    std::string text;
    unsigned long long lost = 0;
    std::vector<std::string> events; // what was recorded
};

std::vector<TraceWindow::Event> events_to_record(const TraceWindow &tracefs, int pid)
{
    // The filters narrow the scheduler and timer events to this thread. Interrupt events carry no
    // filter, since whichever handler runs on the thread's CPU must be taken out of its time;
    // parts_of drops those of other CPUs.
    const std::string self = std::to_string(pid);
    std::vector<TraceWindow::Event> events = {
        {"sched/sched_switch", "prev_pid == " + self + " || next_pid == " + self},
        {"sched/sched_wakeup", "pid == " + self},
        {"sched/sched_stat_runtime", "pid == " + self},
        {"irq/irq_handler_entry", ""},
        {"irq/irq_handler_exit", ""},
        {"irq/softirq_entry", ""},
        {"irq/softirq_exit", ""},
        {"timer/timer_start", "common_pid == " + self},
    };
    // The ipi events are asked for only where tracefs has them; elsewhere their time stays in the
    // part or handler it fell in.
    for (const char *ipi : {"ipi/ipi_entry", "ipi/ipi_exit"})
        if (tracefs.has_event(ipi))
            events.push_back({ipi, ""});
    return events;
}

TracedWindow record_window(int pid, unsigned frames)
{
    TraceWindow tracefs;
    TracedWindow window;
    const auto events = events_to_record(tracefs, pid);
    // Keeps the name after the group: sched/sched_switch becomes sched_switch.
    for (const auto &event : events)
        window.events.push_back(event.path.substr(event.path.find('/') + 1));
    // Tracing starts before the first snapshot and stops after the second, so the recording
    // encloses the window. The other way round, the outermost frames could lack their switch-in or
    // switch-out.
    tracefs.start(events, kBufferKbPerCpu);
    window.before = idle_snapshot(pid);
    // For 4 frames this sleeps 0.92 s and for 12 frames 2.76 s. The number of frames really sent
    // may differ, so the later steps count those found.
    sleep_seconds(frames * kPeriodS);
    window.after = idle_snapshot(pid);
    std::tie(window.text, window.lost) = tracefs.stop();
    return window;
}

std::vector<Hc595Frame> frames_between(std::uint64_t begin, std::uint64_t end)
{
    std::vector<Hc595Frame> inside;
    // The start alone decides whether a frame is inside. The tests come before the move, as the
    // frame must not be read after it.
    for (Hc595Frame &frame : decode_hc595_frames(padsim::trace()))
        if (frame.shape_ok() && frame.start_ns > begin && frame.start_ns < end)
            inside.push_back(std::move(frame));
    return inside;
}

// The figures of @part that the trace held (not NaN).
std::vector<double> known_values(const std::vector<FrameParts> &frames,
                                 const std::function<double(const FrameParts &)> &part)
{
    std::vector<double> values;
    // NaN compares false with every number, so a single one could upset the ordering a median
    // needs. A frame without the figure is skipped, and the result may be shorter than frames or
    // empty.
    for (const FrameParts &frame : frames)
        if (const double value = part(frame); !std::isnan(value))
            values.push_back(value);
    return values;
}

double median_of(const std::vector<FrameParts> &frames,
                 const std::function<double(const FrameParts &)> &part)
{
    return median(known_values(frames, part));
}

// "irq 18 arch_timer 1.0 a frame, 61 µs; softirq TIMER ..." over @frames,
// largest first, only the sources of @soft or of hard interrupts.
std::string sources_note(const std::vector<FrameParts> &frames, bool soft)
{
    // Sums over the frames first and divides last, so a source that ran in only some frames is
    // spread over all of them: 6 runs in 12 frames give 0.5 a frame.
    std::map<std::string, IrqShare> total;
    for (const FrameParts &frame : frames)
        for (const auto &[source, share] : frame.by_source) {
            total[source].runs += share.runs;
            total[source].us += share.us;
        }
    std::vector<std::pair<std::string, IrqShare>> sorted;
    // The prefix is the one source_of writes. IPI sources lack it and are listed with the hard
    // interrupts, in line with how parts_of adds their time to hardirq_us.
    for (const auto &entry : total)
        if ((entry.first.rfind("softirq ", 0) == 0) == soft)
            sorted.emplace_back(entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto &a, const auto &b) { return a.second.us > b.second.us; });
    const auto n = static_cast<double>(frames.size());
    std::string note;
    for (const auto &[source, share] : sorted)
        note += (note.empty() ? "" : "; ") + source + ": " + format_number(share.runs / n) +
                " a frame, " + format_number(share.us / n) + " µs a frame";
    return note.empty() ? "none" : note;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const auto &word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text;
}

// The rows of a frame's parts: key and figure, as measured or not.
struct PartRow {
    const char *key;
    const char *figure;
};
constexpr PartRow kOnCpu{"hc595_trace_on_cpu_ms",
                         "74HC595 traced: refresh thread on CPU per frame"};
constexpr PartRow kCountedBefore{"hc595_trace_counted_before_run_us",
                                 "74HC595 traced: counted as busy before switch-in"};
constexpr PartRow kMasked{"hc595_trace_masked_ms", "74HC595 traced: latch low to latch high"};
constexpr PartRow kWait{"hc595_trace_wait_us",
                        "74HC595 traced: busy wait after the frame, irqs out"};
constexpr PartRow kHardirq{"hc595_trace_hardirq_us",
                           "74HC595 traced: hard interrupts in the thread's time"};
constexpr PartRow kSoftirq{"hc595_trace_softirq_us",
                           "74HC595 traced: softirqs in the thread's time"};
constexpr PartRow kBefore{"hc595_trace_before_us",
                          "74HC595 traced: own code, switch-in to latch low"};
constexpr PartRow kAfter{"hc595_trace_after_us",
                         "74HC595 traced: own code, sleep timer to switch-out"};
// The rows add_unmeasured_rows writes. A row added to add_part_rows belongs here too, or it would
// be absent whenever the parts are not measured.
constexpr PartRow kPartRows[] = {kOnCpu,   kCountedBefore, kMasked, kWait,
                                 kHardirq, kSoftirq,       kBefore, kAfter};

// The breakdown must hold at least one frame; trace_refresh_frames returns before this call if it
// does not. The text in what describes the recording and goes into the first row's note.
void add_part_rows(const Breakdown &breakdown, const std::string &what, Report &report)
{
    const auto &frames = breakdown.frames;
    const std::string per =
        " per frame, median of " + std::to_string(frames.size()) + " traced frames";
    const auto ms = [](double us) { return us / 1e3; };
    // Each median is taken on its own, so they can come from different frames and need not add up
    // to the on-CPU median. With parts (1, 5), (2, 1) and (3, 1) the totals are 6, 3 and 4, median
    // 4, while the part medians add up to 3.
    const double on_cpu = median_of(frames, [](const FrameParts &f) { return f.time.on_cpu_us; });
    const double before = median_of(frames, [](const FrameParts &f) { return f.time.before_us; });
    const double masked = median_of(frames, [](const FrameParts &f) { return f.time.masked_us; });
    const double wait = median_of(frames, [](const FrameParts &f) { return f.time.wait_us; });
    const double after = median_of(frames, [](const FrameParts &f) { return f.time.after_us; });
    const double hard = median_of(frames, [](const FrameParts &f) { return f.time.hardirq_us; });
    const double soft = median_of(frames, [](const FrameParts &f) { return f.time.softirq_us; });
    const double in_wait =
        median_of(frames, [](const FrameParts &f) { return f.time.irq_in_wait_us; });
    // This figure and the next can be NaN for a frame, so they are kept as lists: the size tells
    // how many frames had the figure, and an empty list is handled apart.
    const auto wake_to_run =
        known_values(frames, [](const FrameParts &f) { return f.time.wake_to_run_us; });
    const auto counted_before =
        known_values(frames, [](const FrameParts &f) { return f.time.counted_before_in_us; });
    unsigned preempted = 0, no_timer = 0;
    for (const FrameParts &f : frames) {
        // Each comparison adds 0 or 1. More than one span means the thread lost the CPU before its
        // run ended in sleep.
        preempted += f.time.spans > 1;
        no_timer += !f.wait_end_seen;
    }

    report.add({kOnCpu.key, kOnCpu.figure, ms(on_cpu), "ms", kFrameBusyMs,
                "(frame + 1000 us wait, documented)",
                "switch-in to its switch-out into sleep (sched_switch)" + per + "; " + what +
                    "; the parts' medians add up to " +
                    format_number(ms(before + masked + wait + after + hard + soft)) + " ms" +
                    (preempted ? "; " + std::to_string(preempted) + " frames preempted" : "")});
    // The value is left empty until a count is known, so a trace without counts still yields this
    // row, with the reason in its note.
    Row early{kCountedBefore.key, kCountedBefore.figure,      {}, "µs",
              std::nullopt,       "(the trace's own figure)", ""};
    // Counts and wake-ups are found separately, so there may be counts without a wake-up; the note
    // then shows a dash in its place.
    if (!counted_before.empty()) {
        early.value = median(counted_before);
        early.note = "where the scheduler began counting the run (its first sched_stat_runtime "
                     "less the time it adds) to the switch-in, median of " +
                     std::to_string(counted_before.size()) + " frames; longest " +
                     format_number(maximum(counted_before)) +
                     " µs. Its wake-up (sched_wakeup) "
                     "came a median " +
                     (wake_to_run.empty() ? std::string("-") : format_number(median(wake_to_run))) +
                     " µs before the switch-in";
    } else {
        early.note = "no sched_stat_runtime of the thread in the trace";
    }
    report.add(early);
    report.add({kMasked.key, kMasked.figure, ms(masked), "ms", kFrameMaskedMs,
                "(48 x 200 us, documented)",
                "the pad call record's latch times, within the thread's span" + per});
    report.add(
        {kWait.key, kWait.figure, wait, "µs", 1000.0, "(asked for)",
         "latch high to the thread's own sleep timer start (timer_start), the interrupt "
         "handlers in it taken out (median " +
             format_number(in_wait) +
             " µs of them a "
             "frame; the tick held back by the mask comes at unmask, before the wait begins), "
             "their entry and exit left in" +
             per +
             (no_timer ? "; in " + std::to_string(no_timer) +
                             " frames no timer start: the wait ran to switch-out"
                       : "")});
    // The figure is a median but the sources in the note are means, so the two need not agree: an
    // interrupt that strikes in one frame of 12 shows in the means and can leave the median at 0.
    report.add({kHardirq.key, kHardirq.figure, hard, "µs", std::nullopt, "(the trace's own figure)",
                "irq_handler_entry to exit and IPIs, on the thread's CPU while it ran" + per +
                    "; by source, mean a frame: " + sources_note(frames, false)});
    report.add({kSoftirq.key, kSoftirq.figure, soft, "µs", std::nullopt, "(the trace's own figure)",
                "softirq_entry to exit, on the thread's CPU while it ran, interrupts inside taken "
                "out" +
                    per + "; by source, mean a frame: " + sources_note(frames, true)});
    report.add({kBefore.key, kBefore.figure, before, "µs", std::nullopt, "(the trace's own figure)",
                "the wake from msleep, the loop and the image load, interrupts taken out" + per});
    report.add({kAfter.key, kAfter.figure, after, "µs", std::nullopt, "(the trace's own figure)",
                "msleep's timer start to the switch into sleep, interrupts taken out" + per});
}

// The reason goes into every row, so each one explains by itself why it has no figure.
void add_unmeasured_rows(const std::string &why, Report &report)
{
    for (const PartRow &part : kPartRows)
        report.add({part.key, part.figure, std::nullopt, "", std::nullopt, "(not traced)", why});
}

} // namespace

// Each way out below adds the busy row once, and the part rows follow with or without figures. A
// failure of the recording that is a std::exception is reported and not passed on; the try block
// covers record_window alone, so an exception from the later steps reaches the caller.
void trace_refresh_frames(const Options &options, int pid, std::optional<double> untraced_busy_ms,
                          Report &report)
{
    const unsigned frames_asked = options.quick ? 4 : 12;
    // Built before the recording so that the early returns can report it too, with its value still
    // empty.
    Row busy{"hc595_trace_busy_ms", "74HC595 traced: refresh thread busy per frame", {}, "ms",
             untraced_busy_ms,      "(busy per frame untraced, this run)",           ""};
    TracedWindow window;
    try {
        window = record_window(pid, frames_asked);
    } catch (const std::exception &error) {
        busy.note = std::string("not traced: ") + error.what();
        report.add(busy);
        add_unmeasured_rows(busy.note, report);
        return;
    }
    const auto frames = frames_between(window.before.t_ns, window.after.t_ns);
    const std::string what =
        "recorded " + joined(window.events) + ", trace_clock mono" +
        (window.lost ? ", " + std::to_string(window.lost) + " events lost" : "");
    if (frames.empty()) {
        busy.note = "no frame in the traced window";
        report.add(busy);
        add_unmeasured_rows(busy.note, report);
        return;
    }
    // The runtime is divided by the frames found, not by the number asked for: 132 ms over 12
    // frames give 11 ms. The return above keeps the divisor from being 0.
    busy.value =
        (window.after.runtime_ms - window.before.runtime_ms) / static_cast<double>(frames.size());
    const Breakdown breakdown = break_down_frames(parse_trace_text(window.text), frames, pid,
                                                  window.before.t_ns, window.after.t_ns);
    double counted_us = 0;
    // A run without a count has NaN here, and adding it would turn the whole sum into NaN.
    for (const FrameParts &frame : breakdown.frames)
        if (!std::isnan(frame.time.counted_us))
            counted_us += frame.time.counted_us;
    const auto n = static_cast<double>(frames.size());
    // The two averages in the note have different divisors: the spans in the window are spread
    // over all frames found, the counts over the runs traced whole. The latter number may still be
    // 0 at this point, as the check for it comes later, hence the max with 1.
    busy.note =
        "processor time of the thread over " + std::to_string(frames.size()) +
        " frames, the trace recording (the ratio is what it adds); its sched_switch "
        "spans in the window add up to " +
        format_number(breakdown.window_spans_us / 1e3 / n) +
        " ms a frame, the scheduler's counts (sched_stat_runtime) of the " +
        std::to_string(breakdown.frames.size()) + " runs traced whole to " +
        format_number(counted_us / 1e3 / std::max<std::size_t>(1, breakdown.frames.size())) + " ms";
    report.add(busy);

    // The busy figure comes from the snapshots and does not need the spans, so it is already
    // reported; only the parts go without figures.
    if (breakdown.frames.empty()) {
        add_unmeasured_rows("the trace held no frame's whole run (" +
                                std::to_string(breakdown.frames_without_spans) +
                                " without their spans; " + what + ")",
                            report);
        return;
    }
    add_part_rows(breakdown, what, report);
    // The single frames go to the report beside the medians, and only when the parts were
    // measured.
    for (const FrameParts &frame : breakdown.frames)
        report.traced_frames.push_back(frame.time);
}

} // namespace panel::bench

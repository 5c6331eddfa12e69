/*
 * Turns a list of trace events into a breakdown of one thread's processor time for each frame.
 * read_timeline walks the events once and collects spans, interrupt pieces, wake-ups, counts and
 * timer starts; break_down_frames then has spans_of pick the spans of each frame and parts_of
 * split them. The split works by overlap: span time is first given to the frame's parts, then the
 * interrupt pieces inside it are moved out to their own totals. The events must come in time
 * order, as entries and exits are paired while reading.
 */
#include "frame_breakdown.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace panel::bench {
namespace {

enum class Context { hard, soft, ipi };

struct Span {
    int cpu = 0;
    std::uint64_t in = 0, out = 0;
    bool sleeps = false; // switched out asleep, not preempted
};

// A stretch of one CPU's time spent in the innermost interrupt context.
struct IrqPiece {
    int cpu = 0;
    std::uint64_t begin = 0, end = 0;
    Context context = Context::hard;
    std::string source;
    bool first = false; // begins at the handler's entry, not at a return to it
};

// A handler that has been entered and not yet left. resumed is where its unrecorded time starts:
// its entry, or the exit of the last handler nested in it.
struct Open {
    Context context;
    std::string source;
    std::uint64_t resumed = 0;
    bool entered = true; // not yet split by a nested one
};

// Each list keeps the order of the events; a span is appended at its switch-out. spans_of relies
// on that order to walk from a frame's span to the ones after it.
struct Timeline {
    std::vector<Span> spans;
    std::vector<IrqPiece> pieces;
    std::vector<std::uint64_t> own_timer_starts;
    std::vector<std::uint64_t> wakeups;
    struct Count {
        std::uint64_t t_ns, runtime_ns;
    };
    std::vector<Count> counts; // sched_stat_runtime of the thread
};

std::optional<Context> entry_context(const std::string &name)
{
    if (name == "irq_handler_entry")
        return Context::hard;
    if (name == "softirq_entry")
        return Context::soft;
    if (name == "ipi_entry")
        return Context::ipi;
    return std::nullopt;
}

std::optional<Context> exit_context(const std::string &name)
{
    if (name == "irq_handler_exit")
        return Context::hard;
    if (name == "softirq_exit")
        return Context::soft;
    if (name == "ipi_exit")
        return Context::ipi;
    return std::nullopt;
}

// The text is the key under which interrupt time is summed. The "softirq " prefix also matters
// elsewhere: sources_note in frame_trace.cpp tells softirqs from the rest by it.
std::string source_of(Context context, const TraceEvent &event)
{
    switch (context) {
    case Context::hard: {
        const auto irq = trace_field(event.fields, "irq");
        const auto name = trace_field(event.fields, "name");
        return "irq " + std::string(irq.value_or("?")) + " " + std::string(name.value_or("?"));
    }
    case Context::soft:
        return "softirq " +
               std::string(trace_field(event.fields, "action")
                               .value_or(trace_field(event.fields, "vec").value_or("?")));
    case Context::ipi: {
        // "(Rescheduling interrupts)"
        std::string reason = event.fields;
        if (reason.size() >= 2 && reason.front() == '(' && reason.back() == ')')
            reason = reason.substr(1, reason.size() - 2);
        return "IPI " + reason;
    }
    }
    return "?";
}

// One pass in time order: the thread's spans, every CPU's interrupt pieces,
// and the timers the thread itself started.
Timeline read_timeline(const std::vector<TraceEvent> &events, int pid)
{
    Timeline line;
    std::map<int, std::vector<Open>> open; // per CPU, innermost last
    std::map<int, std::uint64_t> switched_in;
    for (const TraceEvent &event : events) {
        auto &stack = open[event.cpu];
        if (auto context = entry_context(event.name)) {
            // A nested entry closes the outer handler's piece so far, so that pieces on one CPU do
            // not overlap. With a softirq from 100 to 200 and an interrupt from 130 to 150, the
            // pieces are softirq 100-130, interrupt 130-150 and softirq 150-200, the last of them
            // not marked first.
            if (!stack.empty()) {
                Open &outer = stack.back();
                line.pieces.push_back({event.cpu, outer.resumed, event.t_ns, outer.context,
                                       outer.source, outer.entered});
                outer.entered = false;
            }
            stack.push_back({*context, source_of(*context, event), event.t_ns, true});
        } else if (auto context = exit_context(event.name)) {
            // An exit whose entry came before the trace began is left out.
            if (stack.empty() || stack.back().context != *context)
                continue;
            const Open &inner = stack.back();
            line.pieces.push_back(
                {event.cpu, inner.resumed, event.t_ns, inner.context, inner.source, inner.entered});
            stack.pop_back();
            if (!stack.empty())
                stack.back().resumed = event.t_ns;
        } else if (event.name == "sched_switch") {
            if (trace_number(event.fields, "prev_pid") == pid) {
                auto in = switched_in.find(event.cpu);
                // A switch-out without a recorded switch-in gives no span, as when the thread was
                // already running at the start of the trace.
                if (in != switched_in.end()) {
                    const auto state = trace_field(event.fields, "prev_state").value_or("?");
                    // A state starting with R means still runnable, so preempted; a missing or
                    // empty state counts as asleep.
                    line.spans.push_back(
                        {event.cpu, in->second, event.t_ns, state.empty() || state[0] != 'R'});
                    switched_in.erase(in);
                }
            }
            if (trace_number(event.fields, "next_pid") == pid)
                switched_in[event.cpu] = event.t_ns;
        } else if (event.name == "sched_wakeup" && trace_number(event.fields, "pid") == pid) {
            line.wakeups.push_back(event.t_ns);
        } else if (event.name == "sched_stat_runtime" && trace_number(event.fields, "pid") == pid) {
            const auto runtime = trace_number(event.fields, "runtime");
            // A negative runtime would become a huge count in the unsigned cast.
            if (runtime && *runtime >= 0)
                line.counts.push_back({event.t_ns, static_cast<std::uint64_t>(*runtime)});
        } else if (event.name == "timer_start" && event.pid == pid && stack.empty()) {
            // A handler that interrupts the thread runs under the thread's pid, so it takes the
            // empty stack to tell the thread's own timer starts from a handler's.
            line.own_timer_starts.push_back(event.t_ns);
        }
    }
    return line;
}

// Ranges that do not meet give 0 rather than a wrapped unsigned difference: 10-20 and 15-30 share
// 5, while 10-20 and 25-30 give begin 25, end 20 and so 0. An inverted range also gives 0, which
// parts_of relies on.
std::uint64_t overlap(std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1)
{
    const std::uint64_t begin = std::max(a0, b0), end = std::min(a1, b1);
    return end > begin ? end - begin : 0;
}

double us(std::uint64_t ns) { return static_cast<double>(ns) / 1e3; }

// The spans of the run that sends @frame: the one holding its latch low,
// then each after it up to the one that ends asleep. Empty if the trace
// does not hold them all.
std::vector<Span> spans_of(const std::vector<Span> &spans, const Hc595Frame &frame)
{
    auto first = std::find_if(spans.begin(), spans.end(), [&](const Span &s) {
        return s.cpu == frame.cpu && s.in <= frame.start_ns && s.out >= frame.end_ns;
    });
    std::vector<Span> run;
    // If no span holds the frame, first is already the end and the result is empty. Later spans
    // are taken whatever their CPU, as a preempted thread may go on elsewhere.
    for (auto it = first; it != spans.end(); ++it) {
        run.push_back(*it);
        if (it->sleeps)
            return run;
    }
    return {};
}

// The run must not be empty and its first span must hold the frame from latch low to latch high,
// as spans_of ensures. The four parts then cover switch-in to switch-out without gaps, so they and
// the two interrupt totals add up to on_cpu_us, apart from rounding.
FrameParts parts_of(const Timeline &line, const std::vector<Span> &run, const Hc595Frame &frame)
{
    FrameParts parts;
    parts.start_ns = frame.start_ns;
    parts.time.spans = static_cast<unsigned>(run.size());
    const std::uint64_t switch_in = run.front().in, switch_out = run.back().out;
    // Its wake-up and the scheduler's counts: after its previous run.
    std::uint64_t previous_out = 0;
    // With no earlier span previous_out stays 0, and whatever the trace holds before the switch-in
    // is taken as belonging to this run.
    for (const Span &span : line.spans)
        if (span.out <= switch_in)
            previous_out = std::max(previous_out, span.out);
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    parts.time.wake_to_run_us = none;
    // The last match wins, so the figure is from the wake-up nearest to the switch-in; with none
    // it stays NaN.
    for (std::uint64_t t : line.wakeups)
        if (t >= previous_out && t <= switch_in)
            parts.time.wake_to_run_us = us(switch_in - t);
    parts.time.counted_us = parts.time.counted_before_in_us = none;
    bool first_count = true;
    for (const auto &count : line.counts) {
        // A count stamped exactly at previous_out belongs to the previous run, so the lower bound
        // is excluded; one at switch_out belongs to this run and is kept.
        if (count.t_ns <= previous_out || count.t_ns > switch_out)
            continue;
        if (first_count) {
            // Done in double because the difference is negative if counting began after the
            // switch-in. A first count at 5000 ns that adds 3000 ns began at 2000 ns; with the
            // switch-in at 2500 ns that is 0.5 µs before it.
            const double began_ns =
                static_cast<double>(count.t_ns) - static_cast<double>(count.runtime_ns);
            parts.time.counted_before_in_us = (static_cast<double>(switch_in) - began_ns) / 1e3;
            parts.time.counted_us = 0;
            first_count = false;
        }
        parts.time.counted_us += us(count.runtime_ns);
    }

    std::uint64_t wait_end = switch_out;
    // The first timer start from latch high onwards ends the wait. Without one the wait runs to
    // switch_out and the after part has no length.
    for (std::uint64_t t : line.own_timer_starts) {
        if (t >= frame.end_ns && t <= switch_out) {
            wait_end = t;
            parts.wait_end_seen = true;
            break;
        }
    }
    struct Part {
        std::uint64_t begin, end;
        double *us;
    };
    // The pointers lead into parts.time, so the loops below add to the result directly and can
    // tell the wait part by its address.
    const Part part_list[] = {{switch_in, frame.start_ns, &parts.time.before_us},
                              {frame.start_ns, frame.end_ns, &parts.time.masked_us},
                              {frame.end_ns, wait_end, &parts.time.wait_us},
                              {wait_end, switch_out, &parts.time.after_us}};
    for (const Span &span : run) {
        parts.time.on_cpu_us += us(span.out - span.in);
        // Cutting each part to the span leaves out the gaps in which a preempted thread was off
        // the CPU.
        for (const Part &part : part_list)
            *part.us += us(overlap(span.in, span.out, part.begin, part.end));
        for (const IrqPiece &piece : line.pieces) {
            if (piece.cpu != span.cpu)
                continue;
            const double in_span = us(overlap(piece.begin, piece.end, span.in, span.out));
            // Skipping here keeps sources that took none of the thread's time out of by_source.
            if (in_span <= 0)
                continue;
            (piece.context == Context::soft ? parts.time.softirq_us : parts.time.hardirq_us) +=
                in_span;
            IrqShare &share = parts.by_source[piece.source];
            share.us += in_span;
            // A handler split by nested ones has several pieces but counts as one run, by its
            // first. One already running at the switch-in adds its time but no run.
            share.runs += piece.first && piece.begin >= span.in;
            for (const Part &part : part_list) {
                // The part is cut to this span before the piece is measured against it; if the two
                // do not meet, begin is not before end and overlap gives 0. An interrupt of 50 µs
                // in a 1000 µs wait leaves 950 in wait_us and puts 50 in irq_in_wait_us.
                const std::uint64_t begin = std::max(part.begin, span.in);
                const std::uint64_t end = std::min(part.end, span.out);
                const double in_part = us(overlap(piece.begin, piece.end, begin, end));
                *part.us -= in_part;
                if (part.us == &parts.time.wait_us)
                    parts.time.irq_in_wait_us += in_part;
            }
        }
    }
    return parts;
}

} // namespace

Breakdown break_down_frames(const std::vector<TraceEvent> &events,
                            const std::vector<Hc595Frame> &frames, int pid, std::uint64_t begin_ns,
                            std::uint64_t end_ns)
{
    const Timeline line = read_timeline(events, pid);
    Breakdown breakdown;
    // This total takes the spans lying wholly inside the window, whether or not a frame is matched
    // to them, so it can be set against the thread's runtime over the same window.
    for (const Span &span : line.spans)
        if (span.in >= begin_ns && span.out <= end_ns)
            breakdown.window_spans_us += us(span.out - span.in);
    for (const Hc595Frame &frame : frames) {
        const std::vector<Span> run = spans_of(line.spans, frame);
        if (run.empty()) {
            ++breakdown.frames_without_spans;
            continue;
        }
        breakdown.frames.push_back(parts_of(line, run, frame));
    }
    return breakdown;
}

} // namespace panel::bench

// The eight encoders under load. The benchmark's module makes steps at a set
// rate through the stand-in's pad operations (their edges fire the encoder
// interrupts as a turning knob would), while a reader drains the keypad node
// without pause. Every step is phase B then phase A to the same level, so
// each one decoded is a record of its encoder's letter with value 4.
//
// - Latency: steps far apart (one at a time in flight); edge time from the
//   module's log, record time when read() returned it; the handler's own
//   read of phase A from the stand-in's record.
// - Sweep: rising rates, each run counted per encoder: steps offered against
//   correct records read. A run is lossless when every step came out once.
// - A keypad read that delivers a queued record, beside a /dev/zero read.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "bench.hpp"
#include "rate_search.hpp"
#include "bench_kmod.hpp"
#include "board_io.hpp"
#include "key_reader.hpp"
#include "kmsg.hpp"
#include "padsim.hpp"
#include "stats.hpp"

namespace panel::bench {
namespace {

namespace padsim = panel::vmtest::padsim;

// The trigger value resync_encoders compares with; a line set to it waits for a rising edge.
constexpr unsigned kIrqTypeRising = 1;
// Looked for in the kernel log to count records dropped at a full queue.
constexpr const char *kQueueFull = "fifo No memory space";
constexpr double kQuietS = 0.2;      // no record for this long: the handlers are done
constexpr double kLatencyRate = 200; // 5 ms apart: one step in flight at a time

// Turns a record's letter into an encoder index, 'C' into 0 up to 'J' into 7, and any other code
// into -1.
int encoder_of(const KeyRecord &r)
{
    int e = r.code - kFirstCode;
    return e >= 0 && e < kEncoders ? e : -1;
}

// One step of the latency run, as far as it could be followed.
struct Followed {
    std::uint64_t edge_ns = 0;                    // phase A driven (the module's log)
    std::optional<std::uint64_t> handler_read_ns; // the handler read phase A (pad call record)
    std::optional<std::uint64_t> record_ns;       // read() returned its record
};

std::vector<Followed> follow_steps(const std::vector<Step> &steps,
                                   const std::vector<PadCall> &calls,
                                   const std::vector<KeyRecord> &records)
{
    std::vector<Followed> followed(steps.size());
    std::array<std::vector<std::size_t>, kEncoders> of; // each encoder's steps, in order
    for (std::size_t i = 0; i < steps.size(); ++i) {
        followed[i].edge_ns = steps[i].t_ns;
        of.at(static_cast<std::size_t>(steps[i].encoder)).push_back(i);
    }

    // Each step's edge in the pad call record is the first edge on its pad
    // from the step's log time on; the handler's read is the next call on
    // that pad, when it is a read (another edge first: the two merged).
    std::array<std::vector<const PadCall *>, kEncoders> on_pad;
    for (const PadCall &c : calls) {
        const int e = (c.pad - kFirstAPad) / 2;
        if (c.pad < kFirstAPad || e >= kEncoders || (c.pad - kFirstAPad) % 2)
            continue;
        if (c.op == PadOp::high || c.op == PadOp::low || c.op == PadOp::read)
            on_pad.at(e).push_back(&c);
    }
    // A full record drops its oldest calls: a step made before the first
    // call it still holds cannot be followed there (its edge is gone, and
    // the first edge after it is a later step's).
    const std::uint64_t record_start = calls.empty() ? UINT64_MAX : calls.front().t_ns;
    for (std::size_t e = 0; e < kEncoders; ++e) {
        const auto &pad_calls = on_pad.at(e);
        std::size_t k = 0;
        for (std::size_t i : of.at(e)) {
            if (steps[i].t_ns < record_start)
                continue;
            while (k < pad_calls.size() &&
                   (pad_calls[k]->op == PadOp::read || pad_calls[k]->t_ns < steps[i].t_ns))
                ++k;
            if (k + 1 < pad_calls.size() && pad_calls[k + 1]->op == PadOp::read)
                followed[i].handler_read_ns = pad_calls[k + 1]->t_ns;
        }
    }

    // Each record belongs to the latest step of its encoder made before it.
    std::array<std::size_t, kEncoders> next{};
    for (const KeyRecord &rec : records) {
        const int e = encoder_of(rec);
        if (e < 0 || rec.value != kStepValue)
            continue;
        const auto &idx = of.at(static_cast<std::size_t>(e));
        auto &i = next.at(static_cast<std::size_t>(e));
        std::optional<std::size_t> match;
        while (i < idx.size() && steps[idx[i]].t_ns <= rec.t_ns)
            match = idx[i++];
        if (match && !followed[*match].record_ns)
            followed[*match].record_ns = rec.t_ns;
    }
    return followed;
}

// Counts the log messages that report a full queue; run() clears the log at its start so that they
// belong to one rate.
unsigned count_queue_full(vmtest::Kmsg &kmsg)
{
    unsigned n = 0;
    for (const auto &r : kmsg.collect())
        n += r.text.find(kQueueFull) != std::string::npos;
    return n;
}

// Runs one rate at a time and keeps the points in the order they were run. It holds a reference to
// the reader, which must be started already and outlive it.
class Sweep {
public:
    Sweep(KeyReader &reader, double run_s) : reader_(reader), run_s_(run_s) {}

    SweepPoint run(unsigned rate)
    {
        resync_encoders();
        kmsg_.clear();
        // Only records read after this mark are counted for the run.
        const std::size_t mark = reader_.mark();
        const std::uint64_t polls = reader_.polls(), start = now_ns();
        // At least 16 steps, two for each encoder; 96 a second for 0.25 s gives 24.
        const auto count = static_cast<unsigned>(std::max(16.0, std::round(rate * run_s_)));
        const StepRun steps = run_steps(rate, count);
        // run_steps may return while handlers are still at work, so records are collected only
        // once they stop arriving.
        reader_.wait_quiet(kQuietS, 10);
        const auto records = reader_.since(mark);
        const double polled_s = static_cast<double>(now_ns() - start) / 1e9;

        std::array<unsigned, kEncoders> offered{}, correct{};
        // Steps go to the encoders in turn, counted here from encoder 0: of 20 steps each gets 2,
        // and encoders 0 to 3 one more.
        for (int e = 0; e < kEncoders; ++e)
            offered.at(e) =
                steps.offered / kEncoders + (e < static_cast<int>(steps.offered % kEncoders));
        SweepPoint p;
        p.asked_per_s = rate;
        p.offered = steps.offered;
        p.skipped = steps.skipped;
        for (const KeyRecord &r : records) {
            int e = encoder_of(r);
            if (e >= 0 && r.value == kStepValue)
                ++correct.at(e);
            else
                ++p.misread;
        }
        for (int e = 0; e < kEncoders; ++e) {
            // Correct records beyond the steps offered count as misread, missing ones as lost.
            // Three steps read as two good records and a wrong one give one lost and one misread;
            // four good records for three steps give one misread.
            const unsigned ok = std::min(correct.at(e), offered.at(e));
            p.misread += correct.at(e) - ok;
            p.lost += offered.at(e) - ok;
            p.delivered += ok;
        }
        const double seconds = steps.seconds();
        // seconds() is 0 when no step was offered, so the rates are then set to 0 instead of
        // dividing.
        p.offered_per_s = seconds > 0 ? p.offered / seconds : 0;
        p.delivered_per_s = seconds > 0 ? p.delivered / seconds : 0;
        p.queue_full = count_queue_full(kmsg_);
        p.reader_polls_per_s = static_cast<double>(reader_.polls() - polls) / polled_s;
        points_.push_back(p);
        return p;
    }

    const std::vector<SweepPoint> &points() const { return points_; }

private:
    KeyReader &reader_;
    double run_s_;
    vmtest::Kmsg kmsg_;
    std::vector<SweepPoint> points_;
};

// Makes steps at a low, fixed rate and follows each one from its edge to its record. The latency
// from the edge, the handler's read and the time between the two are separate sets of samples,
// since a step may have one time and lack the other.
void latency_rows(const Options &options, KeyReader &reader, Report &report)
{
    // The default 60 s gives 1200 steps, which take 6 s at 200 a second.
    const auto count =
        static_cast<unsigned>(options.quick ? 40 : std::max(200.0, options.seconds * 20));
    resync_encoders();
    // Cleared after the resync, so the levels it sets do not appear among the edges to be matched.
    padsim::clear_trace();
    const std::size_t mark = reader.mark();
    run_steps(static_cast<unsigned>(kLatencyRate), count);
    reader.wait_quiet(kQuietS, 10);
    std::vector<double> latency, handler, after_handler;
    for (const Followed &f : follow_steps(step_log(), padsim::trace(), reader.since(mark))) {
        if (f.record_ns)
            latency.push_back(static_cast<double>(*f.record_ns - f.edge_ns) / 1e3);
        if (f.handler_read_ns)
            handler.push_back(static_cast<double>(*f.handler_read_ns - f.edge_ns) / 1e3);
        // Only steps with both times count, and only when the record came no earlier than the
        // handler's read.
        if (f.record_ns && f.handler_read_ns && *f.record_ns >= *f.handler_read_ns)
            after_handler.push_back(static_cast<double>(*f.record_ns - *f.handler_read_ns) / 1e3);
    }
    report.latency_us = latency;

    const std::string note = std::to_string(latency.size()) + " of " + std::to_string(count) +
                             " steps, " + format_number(kLatencyRate) +
                             " a second, read by a reader polling without pause";
    Row med{"encoder_edge_to_record_median_us",
            "encoder edge to record read: median",
            {},
            "µs",
            kSettleUs,
            "(settle wait, documented floor)",
            note};
    Row p99{"encoder_edge_to_record_p99_us",
            "encoder edge to record read: p99",
            {},
            "µs",
            kSettleUs,
            "(settle wait, documented floor)",
            "longest " + format_number(maximum(latency)) + " µs"};
    if (!latency.empty()) {
        med.value = median(latency);
        p99.value = quantile(latency, 0.99);
    }
    report.add(med);
    report.add(p99);
    Row part{"encoder_edge_to_handler_read_median_us",
             "encoder edge to handler's pad read: median",
             {},
             "µs",
             kSettleUs,
             "(settle wait, documented floor)",
             std::to_string(handler.size()) + " steps still in the pad call record; p99 " +
                 format_number(quantile(handler, 0.99)) + " µs; from that read to the record in " +
                 "the reader's hands: median " + format_number(median(after_handler)) +
                 " µs, p99 " + format_number(quantile(after_handler, 0.99)) + " µs"};
    if (!handler.empty())
        part.value = median(handler);
    report.add(part);
}

void sweep_rows(const Options &options, KeyReader &reader, Report &report)
{
    const std::vector<double> fractions =
        options.quick ? std::vector<double>{0.025, 0.2, 0.5}
                      : std::vector<double>{0.025, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3,
                                            0.4,   0.5,  0.6, 0.8,  1.0, 1.25, 1.5};
    Sweep sweep(reader, options.quick ? 0.25 : std::max(0.5, options.seconds / 60));
    const auto [lo, hi] = search_lossless_rate(
        fractions, !options.quick, [&](unsigned rate) { return sweep.run(rate).lossless(); });

    auto point_at = [&](unsigned rate) {
        const SweepPoint *found = nullptr;
        for (const SweepPoint &p : sweep.points())
            if (p.asked_per_s == rate)
                found = &p;
        return found;
    };
    report.sweep = sweep.points();
    std::sort(
        report.sweep.begin(), report.sweep.end(),
        [](const SweepPoint &a, const SweepPoint &b) { return a.asked_per_s < b.asked_per_s; });

    const std::string reference = "(one run per 260 µs settle: physical limit)";
    Row sustained{"encoder_sustained_steps_per_s",
                  "encoder steps/s sustained, zero loss",
                  {},
                  "steps/s",
                  kRunsPerSecond,
                  reference,
                  ""};
    if (lo) {
        const SweepPoint *p = point_at(*lo);
        sustained.value = p->offered_per_s;
        sustained.note = "highest rate below every lossy run: " + std::to_string(p->offered) +
                         " steps across the eight, all read back; " +
                         std::to_string(sweep.points().size()) + " runs in the sweep";
    } else {
        sustained.note = "steps were lost even at the lowest rate tried";
    }
    report.add(sustained);
    Row drop{"encoder_first_loss_steps_per_s",
             "encoder steps/s where records start to drop",
             {},
             "steps/s",
             kRunsPerSecond,
             reference,
             ""};
    if (hi) {
        const SweepPoint *p = point_at(*hi);
        drop.value = p->offered_per_s;
        drop.note = std::to_string(p->lost) + " of " + std::to_string(p->offered) +
                    " steps lost, " + std::to_string(p->misread) + " misread, " +
                    std::to_string(p->queue_full) + " dropped at a full queue";
    } else {
        drop.note =
            "no loss up to " + format_number(fractions.back() * kRunsPerSecond) + " steps/s";
    }
    report.add(drop);

    const auto best = std::max_element(report.sweep.begin(), report.sweep.end(),
                                       [](const SweepPoint &a, const SweepPoint &b) {
                                           return a.delivered_per_s < b.delivered_per_s;
                                       });
    Row ceiling{"encoder_most_records_per_s",
                "encoder records/s read, best run of the sweep",
                {},
                "records/s",
                kRunsPerSecond,
                reference,
                ""};
    if (best != report.sweep.end()) {
        ceiling.value = best->delivered_per_s;
        ceiling.note = "at " + format_number(best->offered_per_s) + " steps/s offered; " +
                       std::to_string(best->lost) + " of " + std::to_string(best->offered) +
                       " lost";
    }
    report.add(ceiling);
}

// Reads that deliver a queued record, each timed beside a /dev/zero read.
void queued_read_row(const Options &options, const Nodes &nodes, double rate, Report &report)
{
    const unsigned count = options.quick ? 64 : 512;
    // Nobody else may be reading the node here: the steps have to pile up in the queue before the
    // timed loop starts.
    resync_encoders();
    run_steps(static_cast<unsigned>(rate), count);
    // Gives the last handlers time to queue their records.
    sleep_seconds(kQuietS);
    std::vector<double> t_zero, t_keypad;
    unsigned char buf[2];
    for (;;) {
        std::uint64_t t0 = now_ns();
        // Both reads ask for 2 bytes, and t1 ends the one and starts the other, so the pair is
        // timed back to back.
        if (read(nodes.zero, buf, 2) != 2)
            throw std::system_error(errno, std::generic_category(), "read /dev/zero");
        std::uint64_t t1 = now_ns();
        ssize_t n = read(nodes.keypad, buf, 2);
        std::uint64_t t2 = now_ns();
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "read /dev/tormel_keypad");
        // A read of 0 bytes means the queue is empty; that last pair is left out of both lists.
        if (n == 0)
            break;
        t_zero.push_back(static_cast<double>(t1 - t0) / 1e3);
        t_keypad.push_back(static_cast<double>(t2 - t1) / 1e3);
    }
    Row row{"keypad_read_record_us",
            "keypad read, record queued (returns 2)",
            {},
            "µs",
            {},
            "(/dev/zero read of 2 bytes, measured)",
            std::to_string(t_keypad.size()) + " reads, each timed, median"};
    if (!t_keypad.empty()) {
        row.value = median(t_keypad);
        // Set together with the value, so the row has either both figures or neither.
        row.reference = median(t_zero);
    }
    report.add(row);
}

} // namespace

void resync_encoders()
{
    auto lines = padsim::irq_lines();
    auto states = padsim::pad_states();
    for (int e = 0; e < kEncoders; ++e) {
        const int pad = kFirstAPad + 2 * e;
        auto line = std::find_if(lines.begin(), lines.end(),
                                 [pad](const padsim::IrqLine &l) { return l.pad == pad; });
        // The keypad module must have requested every encoder's line before this is called.
        if (line == lines.end() || !line->requested)
            throw std::runtime_error("encoder " + std::to_string(e) + " has no interrupt");
        // A line waiting for a rising edge last accepted low, so its pad belongs at 0; otherwise
        // it belongs at 1.
        const int accepted = line->trigger == kIrqTypeRising ? 0 : 1;
        auto state = std::find_if(states.begin(), states.end(),
                                  [pad](const padsim::PadState &s) { return s.pad == pad; });
        const int level = state == states.end() ? 1 : state->level;
        // Pads already at the right level are left alone, so they get no extra call.
        if ((level != 0) != (accepted != 0))
            padsim::set_level(pad, accepted);
    }
}

void bench_encoders(const Options &options, const Nodes &nodes, Report &report)
{
    KeyReader reader(nodes.keypad_node);
    reader.start();
    latency_rows(options, reader, report);
    sweep_rows(options, reader, report);
    reader.stop();

    double safe_rate = 500;
    for (const SweepPoint &p : report.sweep)
        if (!p.lossless())
            safe_rate = std::min(safe_rate, p.asked_per_s / 2);
    queued_read_row(options, nodes, std::max(50.0, safe_rate), report);
}

} // namespace panel::bench

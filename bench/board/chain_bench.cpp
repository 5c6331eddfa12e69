// The 74HC595 chain: what each frame costs the processor it runs on, how
// often the refresh thread sends one, and how long the start-up blink takes.
// Frame times come from the stand-in's record of the pad calls (latch low to
// latch high, every call stamped with whether interrupts were masked); the
// refresh thread's processor time from the scheduler (/proc/PID/sched).
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench.hpp"
#include "board_io.hpp"
#include "frame_trace.hpp"
#include "hc595_frame.hpp"
#include "kmodule.hpp"
#include "padsim.hpp"
#include "stats.hpp"
#include "thread_watch.hpp"

namespace panel::bench {
namespace {

namespace padsim = panel::vmtest::padsim;

constexpr const char *kModuleFile = "drv_ms_cus_tch74hc595.ko";
constexpr const char *kThreadName = "update_led_thread";

std::string frames_note(std::size_t n, const char *what) { return std::to_string(n) + " " + what; }

} // namespace

// Brackets an observation window with two snapshots of the refresh thread, then matches the
// recorded frames against it. A row whose figure could not be measured is still added, with an
// empty value and a note saying why.
void bench_chain(const Options &options, Report &report)
{
    const double observe_s = options.quick ? 1.0 : std::max(2.0, options.seconds / 4);

    // The blink check below indexes from frame 0, so the record has to start empty just before the
    // load.
    padsim::clear_trace();
    const std::uint64_t load_start = now_ns();
    if (int rc = vmtest::load_module(kModuleFile); rc != 0)
        throw std::runtime_error(std::string("loading ") + kModuleFile +
                                 " failed: " + std::to_string(rc));
    const std::uint64_t load_end = now_ns();
    const int pid = find_thread(kThreadName);
    // A snapshot pairs a time with the thread's processor time, so the runtime between the two can
    // be divided by the frames that started between them.
    const Snapshot before = idle_snapshot(pid);
    sleep_seconds(observe_s);
    const Snapshot after = idle_snapshot(pid);

    const auto stats = padsim::trace_stats();
    // Read after the second snapshot, so the record reaches past the end of the window.
    const auto frames = decode_hc595_frames(padsim::trace());
    const std::string overrun_note =
        stats.overruns ? ", " + std::to_string(stats.overruns) + " pad calls lost from the record"
                       : "";

    // The blink: six frames, all ones then all zeros in turn.
    bool blink_seen = frames.size() > static_cast<std::size_t>(kBlinkFrames);
    // Even frames must be all ones and odd ones all zeros. The size test above asks for a seventh
    // frame as well, which makes frames[kBlinkFrames] valid further down.
    for (int i = 0; blink_seen && i < kBlinkFrames; ++i)
        blink_seen = frames[i].shape_ok() && frames[i].value == (i % 2 ? 0 : hc595_wire_mask);

    std::vector<double> masked_ms, period_ms;
    std::size_t unmasked = 0, bad_shape = 0, frames_in_window = 0;
    // Without a recognised blink, counting starts at frame 0 and the whole record is treated as
    // refresh frames.
    const std::size_t first_refresh = blink_seen ? kBlinkFrames : 0;
    for (std::size_t i = first_refresh; i < frames.size(); ++i) {
        const Hc595Frame &f = frames[i];
        if (!f.complete)
            continue; // still being sent when the record was read
        // Malformed frames are left out of the medians and the window count and appear only as a
        // number in the note.
        if (!f.shape_ok()) {
            ++bad_shape;
            continue;
        }
        // Such a frame is still timed; the note reports how many there were.
        if (!f.irqs_masked)
            ++unmasked;
        masked_ms.push_back(static_cast<double>(f.end_ns - f.start_ns) / 1e6);
        // The first refresh frame has no period: the gap before it follows a blink frame, which
        // waits 300 ms instead of 200 ms.
        if (i > first_refresh && frames[i - 1].complete)
            period_ms.push_back(static_cast<double>(f.start_ns - frames[i - 1].start_ns) / 1e6);
        if (f.start_ns > before.t_ns && f.start_ns < after.t_ns)
            ++frames_in_window;
    }

    Row masked{"hc595_irqs_masked_ms",
               "74HC595 frame: interrupts masked (median)",
               {},
               "ms",
               kFrameMaskedMs,
               "(48 x 200 us, documented)",
               ""};
    // The median is taken only when there is at least one frame; otherwise the value stays empty.
    if (!masked_ms.empty()) {
        masked.value = median(masked_ms);
        masked.note = frames_note(masked_ms.size(), "refresh frames, latch low to latch high") +
                      "; longest " + format_number(maximum(masked_ms)) + " ms" +
                      (unmasked ? "; " + std::to_string(unmasked) + " NOT masked throughout" : "") +
                      (bad_shape ? "; " + std::to_string(bad_shape) + " malformed" : "") +
                      overrun_note;
    } else {
        masked.note = "no refresh frame in the record";
    }
    report.add(masked);

    Row busy{"hc595_busy_ms", "74HC595 frame: refresh thread busy per frame", {}, "ms",
             kFrameBusyMs,    "(frame + 1000 us wait, documented)",           ""};
    if (frames_in_window) {
        // For example, 742 ms of processor time over 70 frames gives 10.6 ms per frame.
        busy.value = (after.runtime_ms - before.runtime_ms) / static_cast<double>(frames_in_window);
        busy.note = "processor time of " + std::string(kThreadName) + " over " +
                    frames_note(frames_in_window, "frames") + " (" + format_number(observe_s) +
                    " s)";
    } else {
        busy.note = "no frame while the thread was watched";
    }
    report.add(busy);
    trace_refresh_frames(options, pid, busy.value, report);

    // The thread sleeps between frames, so the expected period is the sleep plus the busy time.
    // With no measured busy time the documented one stands in: 200 + 10.6 = 210.6 ms.
    const double frame_ms = busy.value.value_or(kFrameBusyMs);
    Row period{"hc595_refresh_period_ms",
               "74HC595 refresh period (median)",
               {},
               "ms",
               kRefreshSleepMs + frame_ms,
               "(200 ms + busy per frame" +
                   std::string(busy.value ? ", measured)" : ", documented)"),
               ""};
    if (!period_ms.empty()) {
        period.value = median(period_ms);
        period.note = frames_note(period_ms.size(), "periods, latch low to latch low") +
                      "; longest " + format_number(maximum(period_ms)) + " ms";
    } else {
        period.note = "fewer than two refresh frames";
    }
    report.add(period);

    // The reference is 6 x 310.6 = 1863.6 ms.
    Row blink{"hc595_blink_ms",
              "start-up blink",
              {},
              "ms",
              kBlinkFrames * (kBlinkSleepMs + kFrameBusyMs),
              "(6 x (300 ms + 10.6 ms), documented floor)",
              ""};
    if (blink_seen) {
        // Measured between two latch-low times, frame 0 and frame 6, so the wait after the sixth
        // blink frame is included. The duration of the load call goes into the note only.
        blink.value =
            static_cast<double>(frames[first_refresh].start_ns - frames[0].start_ns) / 1e6;
        blink.note = "first blink frame to the refresh thread's first frame; the load call took " +
                     format_number(static_cast<double>(load_end - load_start) / 1e6) + " ms";
    } else {
        blink.note = "the record does not start with the six blink frames";
    }
    report.add(blink);
}

} // namespace panel::bench

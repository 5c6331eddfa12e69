/*
 * Rebuilds shift-register frames from a pad call trace in a single pass. decode_hc595_frames()
 * tracks the last driven pad levels across the whole trace and opens a FrameBuilder when the latch
 * goes low. Each later call goes first to observe(), then, if it drives a wire pad, to the handler
 * for that pad, along with the levels from before the call. Shape errors are collected as text in
 * the frame and do not stop decoding. The latch going high, or the end of the trace, closes the
 * frame.
 */
#include "hc595_frame.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace panel {
namespace {

// A pad's level as the trace shows it; unknown until the first call drives it.
enum class Level { unknown, low, high };

struct Wire {
    Level data = Level::unknown;
    Level clock = Level::unknown;
    Level latch = Level::unknown;
};

bool is_level_op(const PadCall &call) { return call.op == PadOp::high || call.op == PadOp::low; }

bool is_wire_pad(int pad)
{
    return pad == hc595_data_pad || pad == hc595_clock_pad || pad == hc595_latch_pad;
}

// Formats up to two numbers. The conversions in the format must be %lld, since both arguments are
// passed as long long; a format that uses only one leaves the other ignored.
std::string text(const char *format, long long a, long long b = 0)
{
    char buf[160];
    std::snprintf(buf, sizeof(buf), format, a, b);
    return buf;
}

// Follows one frame from its latch low to its latch high.
class FrameBuilder {
public:
    FrameBuilder(const PadCall &latch_low, std::size_t index)
    {
        frame_.cpu = latch_low.cpu;
        frame_.start_ns = latch_low.t_ns;
        frame_.begin_index = index;
        // The opening call never reaches observe(), so its own interrupt state is taken here;
        // later calls can only clear the flag.
        frame_.irqs_masked = latch_low.irqs_off;
    }

    // Any call recorded while the frame is open, before the wire sees it.
    void observe(const PadCall &call)
    {
        // On the frame's CPU a call to any pad counts for the interrupt check. From another CPU
        // only a level change on a wire pad matters, and that is a fault whatever its interrupt
        // state.
        if (call.cpu == frame_.cpu) {
            if (!call.irqs_off)
                frame_.irqs_masked = false;
        } else if (is_wire_pad(call.pad) && is_level_op(call)) {
            fault(text("cpu %lld drove pad %lld inside the frame", call.cpu, call.pad));
        }
    }

    void data_set(const Wire &before)
    {
        if (before.clock == Level::high)
            fault(text("data changed while the clock was high (after %lld bits)",
                       frame_.clock_rises));
        last_was_data_ = true;
    }

    void clock_high(const PadCall &call, const Wire &before)
    {
        if (before.clock == Level::high) {
            // A repeated high is no edge: it shifts no bit, and rise_ns_ keeps the time of the
            // real rise, so the high phase is still measured in full.
            fault(text("clock driven high while high (after %lld bits)", frame_.clock_rises));
            last_was_data_ = false;
            return;
        }
        // Any clock call clears last_was_data_, so every bit needs its own data call, even when
        // the level does not change from the bit before.
        if (!last_was_data_)
            fault(
                text("bit %lld: clock rose without the data set just before", frame_.clock_rises));
        if (last_fall_ns_)
            frame_.clock_low_ns.push_back(call.t_ns - *last_fall_ns_);
        last_fall_ns_.reset();
        // Earlier bits move up as each new one enters at the bottom: levels high, low, high give
        // 1, 2, then 5. A data level still unknown counts as 0.
        frame_.value = frame_.value << 1 | (before.data == Level::high ? 1 : 0);
        frame_.clock_rises++;
        rise_ns_ = call.t_ns;
        last_was_data_ = false;
    }

    void clock_low(const PadCall &call, const Wire &before)
    {
        // rise_ns_ is empty when the clock was already high as the frame opened; that fall yields
        // neither a high phase nor the start of a low one.
        if (before.clock == Level::high && rise_ns_) {
            frame_.clock_high_ns.push_back(call.t_ns - *rise_ns_);
            last_fall_ns_ = call.t_ns;
        }
        rise_ns_.reset();
        last_was_data_ = false;
    }

    // The frame carries on from its first latch low; a second one neither restarts it nor resets
    // its bit count.
    void latch_low_again() { fault("latch driven low again inside the frame"); }

    Hc595Frame finish(const PadCall &latch_high, std::size_t index, const Wire &before)
    {
        if (before.clock == Level::high)
            fault("clock still high when the latch rose");
        // The low phase after the last bit has no rising edge to end it, so the latch time closes
        // it. If the clock is still high, last_fall_ns_ is empty and nothing is added.
        if (last_fall_ns_)
            frame_.clock_low_ns.push_back(latch_high.t_ns - *last_fall_ns_);
        frame_.end_ns = latch_high.t_ns;
        frame_.end_index = index;
        frame_.complete = true;
        check_bit_count();
        return frame_;
    }

    // Closes a frame that has no latch high: complete stays false, end_ns stays 0, and the bit
    // count is not checked.
    Hc595Frame truncated(std::size_t size)
    {
        frame_.end_index = size;
        fault("the trace ends before the latch rose");
        return frame_;
    }

private:
    void fault(std::string what) { frame_.faults.push_back(std::move(what)); }

    void check_bit_count()
    {
        if (frame_.clock_rises != hc595_frame_bits)
            fault(text("%lld clock rising edges, expected %lld", frame_.clock_rises,
                       hc595_frame_bits));
    }

    Hc595Frame frame_;
    bool last_was_data_ = false;
    std::optional<std::uint64_t> rise_ns_;
    std::optional<std::uint64_t> last_fall_ns_;
};

Level level_of(const PadCall &call) { return call.op == PadOp::high ? Level::high : Level::low; }

} // namespace

std::uint64_t Hc595Frame::min_clock_high_ns() const
{
    return clock_high_ns.empty() ? 0
                                 : *std::min_element(clock_high_ns.begin(), clock_high_ns.end());
}

std::uint64_t Hc595Frame::min_clock_low_ns() const
{
    return clock_low_ns.empty() ? 0 : *std::min_element(clock_low_ns.begin(), clock_low_ns.end());
}

std::vector<Hc595Frame> decode_hc595_frames(const std::vector<PadCall> &calls)
{
    std::vector<Hc595Frame> frames;
    std::optional<FrameBuilder> open;
    Wire wire;

    for (std::size_t i = 0; i < calls.size(); ++i) {
        const PadCall &call = calls[i];
        // Runs before the filter below because calls on other pads also count for the interrupt
        // check. The closing latch high is observed too.
        if (open)
            open->observe(call);
        if (!is_level_op(call) || !is_wire_pad(call.pad))
            continue;
        // The handlers need the old levels to tell an edge from a repeated level, so the copy must
        // be taken before wire is updated.
        const Wire before = wire;
        const Level level = level_of(call);
        if (call.pad == hc595_latch_pad) {
            wire.latch = level;
            if (level == Level::low) {
                if (open)
                    open->latch_low_again();
                else
                    open.emplace(call, i);
            } else if (open) {
                // A latch high with no open frame is skipped, so a trace that begins in the middle
                // of a frame yields nothing for that part.
                frames.push_back(open->finish(call, i, before));
                open.reset();
            }
            continue;
        }
        if (call.pad == hc595_data_pad) {
            wire.data = level;
            if (open)
                open->data_set(before);
            continue;
        }
        wire.clock = level;
        if (!open)
            continue;
        if (level == Level::high)
            open->clock_high(call, before);
        else
            open->clock_low(call, before);
    }
    if (open)
        frames.push_back(open->truncated(calls.size()));
    return frames;
}

std::string hc595_frame_text(std::uint64_t value)
{
    // The width of 12 is a minimum: a frame with more than 48 rises can print up to 16 digits,
    // which still fit.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%012llx", static_cast<unsigned long long>(value));
    return text;
}

std::string describe_hc595_frame(const Hc595Frame &frame)
{
    char buf[256];
    std::snprintf(buf, sizeof(buf),
                  "frame %s: %d bits, cpu %d, %llu..%llu ns, clock high >= %llu ns, "
                  "low >= %llu ns, irqs %s",
                  hc595_frame_text(frame.value).c_str(), frame.clock_rises, frame.cpu,
                  static_cast<unsigned long long>(frame.start_ns),
                  static_cast<unsigned long long>(frame.end_ns),
                  static_cast<unsigned long long>(frame.min_clock_high_ns()),
                  static_cast<unsigned long long>(frame.min_clock_low_ns()),
                  frame.irqs_masked ? "masked" : "NOT masked");
    // Faults are appended to the string, not the fixed buffer, so their number and length are not
    // limited by it.
    std::string out = buf;
    for (const auto &f : frame.faults)
        out += "; " + f;
    return out;
}

} // namespace panel

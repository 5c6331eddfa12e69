/*
 * Finds start conditions among recorded pad calls and reads a frame from each. The link pads'
 * calls are first reduced to a list of indices, so a frame can be matched as consecutive entries
 * while its begin and end still refer to the full list. The reader looks ahead in that list
 * without moving and advances once a group of calls has matched. It ends with a closed frame or at
 * the first mismatch, and the multi-frame decoder resumes at the end index left behind.
 */
#include "mbi6023_frame.hpp"

#include <algorithm>
#include <cstdio>

namespace panel {
namespace {

bool is_link_pad(int pad) { return pad == kMbi6023ClockPad || pad == kMbi6023DataPad; }

bool is(const PadCall &c, PadOp op, int pad) { return c.op == op && c.pad == pad; }

bool is_drive(const PadCall &c, int pad)
{
    return c.pad == pad && (c.op == PadOp::high || c.op == PadOp::low);
}

std::string describe(const PadCall *c)
{
    if (!c)
        return "the end of the record";
    return std::string(pad_op_name(c->op)) + " " + std::to_string(c->pad) + " (seq " +
           std::to_string(c->seq) + ")";
}

// Walks one frame over the link calls, from its start condition on.
class FrameReader {
public:
    // Both vectors are held by reference and must outlive the reader. start is a position in
    // links, not in calls, and must have a start condition there, because read() takes two entries
    // unchecked.
    FrameReader(const std::vector<PadCall> &calls, const std::vector<std::size_t> &links,
                std::size_t start)
        : calls_(calls), links_(links), pos_(start)
    {
    }

    // Call this once per reader: it moves the position and hands the frame out by move.
    Mbi6023Frame read()
    {
        frame_.begin = links_[pos_];
        frame_.start_ns = calls_[links_[pos_]].t_ns;
        take(2); // the start condition
        std::uint32_t word = 0;
        std::uint64_t last_fall_ns = 0;
        for (;;) {
            const PadCall *c = at(0);
            // A bit is three calls, and none is consumed until all three match, so a fault leaves
            // only whole bits counted.
            if (c && is(*c, PadOp::high, kMbi6023ClockPad)) {
                const PadCall *d = at(1);
                if (!d || !is_drive(*d, kMbi6023DataPad))
                    return fail(1, "bit " + std::to_string(frame_.bits) +
                                       ": the call after the rising clock edge is " + describe(d) +
                                       ", not a data call");
                const PadCall *e = at(2);
                if (!e || !is(*e, PadOp::low, kMbi6023ClockPad))
                    return fail(2, "bit " + std::to_string(frame_.bits) +
                                       ": after the data call comes " + describe(e) +
                                       ", not low 139");
                word = (word << 1) | (d->op == PadOp::high ? 1u : 0u);
                // The first of 16 bits ends up as bit 15. Leftover bits stay in the local word and
                // are never stored.
                if (++frame_.bits % 16 == 0) {
                    frame_.words.push_back(static_cast<std::uint16_t>(word));
                    word = 0;
                }
                last_fall_ns = e->t_ns;
                take(3);
                continue;
            }
            // Each bit already ends with the clock low, so a second low in a row marks the close.
            // With no bits read yet it is a fault instead.
            if (c && is(*c, PadOp::low, kMbi6023ClockPad) && frame_.bits > 0)
                return close(last_fall_ns);
            return fail(0, "after " + std::to_string(frame_.bits) + " bits comes " + describe(c) +
                               ", neither a bit's rising clock edge nor " + "the closing low 139");
        }
    }

private:
    const PadCall *at(std::size_t ahead) const
    {
        std::size_t k = pos_ + ahead;
        return k < links_.size() ? &calls_[links_[k]] : nullptr;
    }

    // At least n entries must remain, since at() is dereferenced unchecked. With links 2, 5, 6 and
    // position 0, taking two sets end to 6 and the position to 2.
    void take(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            frame_.irqs_masked |= at(i)->irqs_off;
        frame_.end = links_[pos_ + n - 1] + 1;
        pos_ += n;
    }

    // Stops at the call `ahead` of the current one, which is not consumed.
    Mbi6023Frame fail(std::size_t ahead, std::string what)
    {
        std::size_t k = pos_ + ahead;
        // end is the index of the mismatching call itself, so the next search includes it and can
        // find a start condition there.
        frame_.end = k < links_.size() ? links_[k] : calls_.size();
        frame_.faults.push_back(std::move(what));
        return std::move(frame_);
    }

    Mbi6023Frame close(std::uint64_t last_fall_ns)
    {
        const PadCall *clock_low = at(0);
        // The guard keeps the unsigned subtraction from wrapping to a huge pause when the times
        // run backwards.
        frame_.pause_ns = clock_low->t_ns >= last_fall_ns ? clock_low->t_ns - last_fall_ns : 0;
        const PadCall *data_low = at(1);
        if (!data_low || !is(*data_low, PadOp::low, kMbi6023DataPad)) {
            // Consuming the closing low counts its interrupt state and makes the mismatching call
            // the current one. finish_ns stays 0.
            take(1);
            return fail(0, "the closing low 139 is followed by " + describe(data_low) +
                               ", not low 140");
        }
        frame_.finish_ns = data_low->t_ns;
        take(2);
        // These checks are independent and can all report. A frame of 47 bits has 2 words and 15
        // bits over, which gives both the partial-word and the header fault.
        if (frame_.pause_ns < kMbi6023MinPauseNs)
            frame_.faults.push_back("pause before the closing calls is " +
                                    std::to_string(frame_.pause_ns) + " ns, under 1 ms");
        if (frame_.bits % 16 != 0)
            frame_.faults.push_back(std::to_string(frame_.bits) +
                                    " bits are not a whole number of 16-bit words");
        if (frame_.words.size() < kMbi6023HeaderWords)
            frame_.faults.push_back(std::to_string(frame_.words.size()) +
                                    " words, fewer than the 3 header words");
        return std::move(frame_);
    }

    const std::vector<PadCall> &calls_;
    const std::vector<std::size_t> &links_;
    std::size_t pos_;
    Mbi6023Frame frame_;
};

// The indices come out in ascending order, which the binary search in find_start() relies on.
std::vector<std::size_t> link_indices(const std::vector<PadCall> &calls)
{
    std::vector<std::size_t> links;
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (is_link_pad(calls[i].pad))
            links.push_back(i);
    return links;
}

// First k with links[k] >= from where high 139 is followed by high 140.
std::optional<std::size_t> find_start(const std::vector<PadCall> &calls,
                                      const std::vector<std::size_t> &links, std::size_t from)
{
    // Converts an index into calls to a position in links: with links 2, 5, 6 and from 3, the
    // search starts at position 1. A one bit opens with the same two calls as a start, so from
    // should not lie inside a frame.
    auto first = std::lower_bound(links.begin(), links.end(), from);
    for (auto k = static_cast<std::size_t>(first - links.begin()); k + 1 < links.size(); ++k)
        if (is(calls[links[k]], PadOp::high, kMbi6023ClockPad) &&
            is(calls[links[k + 1]], PadOp::high, kMbi6023DataPad))
            return k;
    return std::nullopt;
}

} // namespace

// The span points into words, so it is valid only while the frame lives and words is unchanged. A
// frame of 2 words gives both here and an empty data().
std::span<const std::uint16_t> Mbi6023Frame::header() const
{
    return std::span(words).first(std::min(words.size(), kMbi6023HeaderWords));
}

std::span<const std::uint16_t> Mbi6023Frame::data() const
{
    return std::span(words).subspan(std::min(words.size(), kMbi6023HeaderWords));
}

std::optional<Mbi6023Frame> decode_mbi6023_frame(const std::vector<PadCall> &calls,
                                                 std::size_t from)
{
    auto links = link_indices(calls);
    auto start = find_start(calls, links, from);
    if (!start)
        return std::nullopt;
    return FrameReader(calls, links, *start).read();
}

std::vector<Mbi6023Frame> decode_mbi6023_frames(const std::vector<PadCall> &calls)
{
    auto links = link_indices(calls);
    std::vector<Mbi6023Frame> frames;
    std::size_t from = 0;
    while (auto start = find_start(calls, links, from)) {
        frames.push_back(FrameReader(calls, links, *start).read());
        // The lower bound of begin + 1 makes every round search from a later call, so the loop
        // must end.
        from = std::max(frames.back().end, frames.back().begin + 1);
    }
    return frames;
}

std::vector<PadCall> mbi6023_link_calls(const std::vector<PadCall> &calls)
{
    std::vector<PadCall> links;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(links),
                 [](const PadCall &c) { return is_link_pad(c.pad); });
    return links;
}

std::string format_words(std::span<const std::uint16_t> words, std::size_t limit)
{
    std::string out;
    char buf[8];
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Ten words with a limit of 8 print eight and then the dots; exactly eight print without
        // dots.
        if (i == limit) {
            out += " ...";
            break;
        }
        std::snprintf(buf, sizeof(buf), "0x%04X", static_cast<unsigned>(words[i]));
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    return out;
}

} // namespace panel

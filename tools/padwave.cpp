// padwave: draws the 74HC595 wire (data 130, clock 144, latch 143) from a
// recorded pad call trace.
//
//   padwave [--frame N [--zoom BITS]] [--wavejson] [FILE]
//
// Reads the pad call text form (one call a line, see pad_call.hpp) from FILE
// or standard input and writes to standard output:
//   - by default a VCD: three 1-bit wires "data", "clock" and "latch" in
//     scope "hc595", timescale 1 ns, time 0 one clock phase before the first
//     change, and one trailing timestamp one clock phase after the last
//     change so that viewers show the final levels;
//   - with --wavejson, a WaveJSON diagram for wavedrom: one slot per group
//     of changes (changes less than a quarter clock phase apart share one),
//     so slots show the order of changes, not their durations; a "bit" lane
//     naming the bit on the wire; the measured phase times below.
// --frame N keeps only the Nth complete frame (0 is the first); the levels
// before it are those the trace left. --zoom BITS (1-23, with --frame and
// --wavejson) draws only the frame's start through its first BITS bits and
// its last BITS bits through the latch, with a gap between: a picture that
// stays readable at page width. Exit status 0, 1 on a bad argument or
// when the trace holds no such frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "hc595_frame.hpp"
#include "pad_call.hpp"

namespace {

using panel::PadCall;
using panel::PadOp;

constexpr std::uint64_t phase_ns = 100'000;

struct Signal {
    int pad;
    const char *name;
    char id;
};

// Drawn top to bottom in this order.
constexpr Signal signals[] = {
    {panel::hc595_latch_pad, "latch", '!'},
    {panel::hc595_clock_pad, "clock", '"'},
    {panel::hc595_data_pad, "data", '#'},
};

struct Change {
    std::uint64_t t_ns;
    std::size_t signal;
    bool high;
};

struct Wave {
    char initial[std::size(signals)] = {'x', 'x', 'x'};
    std::vector<Change> changes;
};

std::optional<std::size_t> signal_of(const PadCall &call)
{
    if (call.op != PadOp::high && call.op != PadOp::low)
        return std::nullopt;
    for (std::size_t i = 0; i < std::size(signals); ++i)
        if (signals[i].pad == call.pad)
            return i;
    return std::nullopt;
}

// The wire changes of calls[begin, end), with the levels calls before
// begin left as the initial ones.
Wave wave_of(const std::vector<PadCall> &calls, std::size_t begin, std::size_t end)
{
    Wave wave;
    for (std::size_t i = 0; i < end; ++i) {
        auto s = signal_of(calls[i]);
        if (!s)
            continue;
        bool high = calls[i].op == PadOp::high;
        if (i < begin)
            wave.initial[*s] = high ? '1' : '0';
        else
            wave.changes.push_back({calls[i].t_ns, *s, high});
    }
    return wave;
}

void write_vcd(const Wave &wave, std::ostream &out)
{
    const std::uint64_t origin = wave.changes.empty() ? 0 : wave.changes.front().t_ns - phase_ns;
    out << "$version padwave $end\n$timescale 1ns $end\n$scope module hc595 $end\n";
    for (const auto &s : signals)
        out << "$var wire 1 " << s.id << ' ' << s.name << " $end\n";
    out << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (std::size_t i = 0; i < std::size(signals); ++i)
        out << wave.initial[i] << signals[i].id << '\n';
    out << "$end\n";
    std::optional<std::uint64_t> last;
    for (const auto &c : wave.changes) {
        std::uint64_t t = c.t_ns - origin;
        if (!last || t != *last)
            out << '#' << t << '\n';
        last = t;
        out << (c.high ? '1' : '0') << signals[c.signal].id << '\n';
    }
    out << '#' << (last ? *last : 0) + phase_ns << '\n';
}

std::string microseconds(std::uint64_t ns)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.1f", static_cast<double>(ns) / 1000.0);
    return buf;
}

std::uint64_t max_of(const std::vector<std::uint64_t> &v)
{
    std::uint64_t m = 0;
    for (auto x : v)
        m = x > m ? x : m;
    return m;
}

// One slot of the picture: the levels of the three pads after its changes,
// and what the bit lane shows there ('=' a bit's cell starts, '.' it goes
// on, 'x' no bit).
struct Column {
    char level[std::size(signals)];
    char bit;
};

// Changes closer than a quarter clock phase to the first change of a slot
// belong to that slot. A slot of idle levels leads and trails the picture.
std::vector<Column> columns_of(const Wave &wave, std::vector<int> &bit_names)
{
    std::vector<std::vector<const Change *>> slots(1);
    std::optional<std::uint64_t> slot_start;
    for (const auto &c : wave.changes) {
        if (!slot_start || c.t_ns - *slot_start >= phase_ns / 4) {
            slots.emplace_back();
            slot_start = c.t_ns;
        }
        slots.back().push_back(&c);
    }
    slots.emplace_back();

    std::vector<Column> columns;
    Column now{};
    for (std::size_t i = 0; i < std::size(signals); ++i)
        now.level[i] = wave.initial[i];
    int next_bit = panel::hc595_frame_bits - 1;
    bool in_bit = false;
    for (const auto &slot : slots) {
        bool data_set = false;
        for (const Change *c : slot) {
            data_set |= signals[c->signal].pad == panel::hc595_data_pad;
            now.level[c->signal] = c->high ? '1' : '0';
        }
        // A bit's cell runs from its data being set (latch low: signal 0)
        // through its clock pulse, up to the next bit's data or the latch.
        const bool latch_low = now.level[0] == '0';
        if (data_set && latch_low && next_bit >= 0) {
            now.bit = '=';
            bit_names.push_back(next_bit--);
            in_bit = true;
        } else if (in_bit && latch_low) {
            now.bit = '.';
        } else {
            now.bit = 'x';
            in_bit = false;
        }
        columns.push_back(now);
    }
    return columns;
}

// With zoom_bits N, only the frame's start through its first N bits and its
// last N bits through the end are drawn, a gap between them.
void write_wavejson(const Wave &wave, const std::optional<panel::Hc595Frame> &frame,
                    std::optional<int> zoom_bits, std::ostream &out)
{
    std::vector<int> bit_names;
    const std::vector<Column> columns = columns_of(wave, bit_names);

    // Which columns are drawn; a gap (nullopt) where some are left out.
    std::vector<std::optional<std::size_t>> drawn_columns;
    std::vector<int> drawn_bits = bit_names;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].bit == '=')
            starts.push_back(i);
    const int n = zoom_bits.value_or(0);
    if (zoom_bits && 2 * static_cast<std::size_t>(n) < starts.size()) {
        for (std::size_t i = 0; i < starts[n]; ++i)
            drawn_columns.emplace_back(i);
        drawn_columns.emplace_back(std::nullopt);
        for (std::size_t i = starts[starts.size() - n]; i < columns.size(); ++i)
            drawn_columns.emplace_back(i);
        drawn_bits.erase(drawn_bits.begin() + n, drawn_bits.end() - n);
    } else {
        for (std::size_t i = 0; i < columns.size(); ++i)
            drawn_columns.emplace_back(i);
    }

    std::string lanes[std::size(signals)];
    std::string bit_lane;
    char drawn[std::size(signals)] = {0, 0, 0};
    for (const auto &index : drawn_columns) {
        if (!index) {
            for (auto &lane : lanes)
                lane += '|';
            bit_lane += '|';
            continue;
        }
        const Column &col = columns[*index];
        for (std::size_t i = 0; i < std::size(signals); ++i) {
            lanes[i] += col.level[i] == drawn[i] ? '.' : col.level[i];
            drawn[i] = col.level[i];
        }
        // A cell goes on across the gap; after the last cell one 'x' ends it.
        if (col.bit == 'x' && !bit_lane.empty() && bit_lane.back() == 'x')
            bit_lane += '.';
        else
            bit_lane += col.bit;
    }

    out << "{\"signal\": [\n";
    for (std::size_t i = 0; i < std::size(signals); ++i)
        out << R"(  {"name": ")" << signals[i].name << " " << signals[i].pad << R"(", "wave": ")"
            << lanes[i] << "\"},\n";
    out << R"(  {"name": "bit", "wave": ")" << bit_lane << R"(", "data": [)";
    for (std::size_t i = 0; i < drawn_bits.size(); ++i)
        out << (i ? "," : "") << '"' << drawn_bits[i] << '"';
    out << "]}\n],\n";
    if (frame) {
        const std::string value = panel::hc595_frame_text(frame->value);
        if (zoom_bits)
            out << R"( "head": {"text": "the first and last )" << n << " bits of one frame, value "
                << value << ", bit 47 first\"},\n";
        else
            out << R"( "head": {"text": "one frame, value )" << value << ", bit 47 first\"},\n";
        out << R"( "foot": {"text": "clock high )" << microseconds(frame->min_clock_high_ns())
            << "-" << microseconds(max_of(frame->clock_high_ns)) << " us, low "
            << microseconds(frame->min_clock_low_ns()) << "-"
            << microseconds(max_of(frame->clock_low_ns)) << " us; latch low for "
            << microseconds(frame->end_ns - frame->start_ns) << " us, interrupts "
            << (frame->irqs_masked ? "masked" : "NOT masked") << "\"},\n";
    }
    out << " \"config\": {\"hscale\": 1}\n}\n";
}

int usage()
{
    std::cerr << "usage: padwave [--frame N [--zoom BITS]] [--wavejson] [FILE]\n";
    return 1;
}

// A command line padwave cannot run: what is wrong, then the usage line.
int bad_usage(const std::string &reason)
{
    std::cerr << "padwave: " << reason << '\n';
    return usage();
}

std::string frames_held(std::size_t count)
{
    if (count == 0)
        return "the trace holds no complete frame";
    if (count == 1)
        return "the trace holds 1 complete frame; --frame takes 0";
    return "the trace holds " + std::to_string(count) + " complete frames; --frame takes 0 to " +
           std::to_string(count - 1);
}

} // namespace

int main(int argc, char **argv)
{
    std::optional<std::size_t> frame_number;
    bool wavejson = false;
    std::optional<int> zoom_bits;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if ((arg == "--frame" || arg == "--zoom") && i + 1 == argc)
            return bad_usage(std::string(arg) + " needs a value");
        if (arg == "--frame") {
            const std::string value = argv[++i];
            char *end = nullptr;
            unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || value[0] < '0' || value[0] > '9' || *end)
                return bad_usage("--frame wants a frame number (0 is the first), not '" + value +
                                 "'");
            frame_number = n;
        } else if (arg == "--zoom") {
            const std::string value = argv[++i];
            constexpr unsigned long most = panel::hc595_frame_bits / 2 - 1;
            char *end = nullptr;
            unsigned long n = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || value[0] < '0' || value[0] > '9' || *end || n < 1 || n > most)
                return bad_usage("--zoom wants 1 to " + std::to_string(most) + " bits, not '" +
                                 value + "'");
            zoom_bits = static_cast<int>(n);
        } else if (arg == "--wavejson") {
            wavejson = true;
        } else if (path.empty() && (arg.empty() || arg[0] != '-' || arg == "-")) {
            path = arg;
        } else {
            return bad_usage("unknown argument '" + std::string(arg) + "'");
        }
    }

    // A zoom picks bits of one frame, and only the diagram has slots to pick.
    if (zoom_bits && (!frame_number || !wavejson))
        return bad_usage("--zoom picks bits of one frame's diagram: it needs --frame N and "
                         "--wavejson");

    std::string text;
    if (path.empty() || path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(path);
        if (!in) {
            std::cerr << "padwave: cannot read " << path << '\n';
            return 1;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto calls = panel::parse_pad_calls(text);

    std::size_t begin = 0, end = calls.size();
    std::optional<panel::Hc595Frame> frame;
    if (frame_number) {
        std::vector<panel::Hc595Frame> complete;
        for (auto &f : panel::decode_hc595_frames(calls))
            if (f.complete)
                complete.push_back(std::move(f));
        if (*frame_number >= complete.size()) {
            std::cerr << "padwave: " << frames_held(complete.size()) << '\n';
            return 1;
        }
        frame = complete[*frame_number];
        begin = frame->begin_index;
        end = frame->end_index + 1;
    }
    const Wave wave = wave_of(calls, begin, end);
    if (wavejson)
        write_wavejson(wave, frame, zoom_bits, std::cout);
    else
        write_vcd(wave, std::cout);
    return 0;
}

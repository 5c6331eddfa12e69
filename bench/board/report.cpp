/*
 * Renders a finished Report in two ways: an aligned text table followed by its notes, and one line
 * of JSON. Both take the ratio from Row::ratio(), so a missing figure stays missing in either, as
 * a dash in the table and as null in the JSON. The table is built in two passes, since column
 * widths are known only once every cell is text. The JSON is assembled by hand, so text goes
 * through json_string() and floating-point figures through json_number(), while the commas and
 * brackets depend on the order of the appends.
 */
#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace panel::bench {
namespace {

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            // Without the cast, a signed char would make the bytes of "µ" negative, and they would
            // be escaped as control characters instead of passing through unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// JSON has no NaN or infinity, so those become null just as an absent value does. Six significant
// digits are kept: 1234567 is written as 1.23457e+06.
std::string json_number(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return "null";
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.6g", *value);
    return buf;
}

std::string with_unit(std::optional<double> value, const std::string &unit)
{
    if (!value)
        return "-";
    return format_number(*value) + " " + unit;
}

// Characters shown, not bytes: "µ" is two bytes.
std::size_t shown_width(const std::string &text)
{
    std::size_t shown = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "µs" counts as 2
    // although it holds three bytes.
    for (unsigned char c : text)
        shown += (c & 0xC0) != 0x80;
    return shown;
}

std::string pad_right(const std::string &text, std::size_t width)
{
    std::size_t shown = shown_width(text);
    // The comparison comes first because both sizes are unsigned: a text wider than the column
    // would otherwise wrap to a huge count.
    return text + std::string(width > shown ? width - shown : 0, ' ');
}

} // namespace

// Empty when either side is missing or the reference is zero, so callers need no check of their
// own before dividing.
std::optional<double> Row::ratio() const
{
    if (!value || !reference || *reference == 0)
        return std::nullopt;
    return *value / *reference;
}

std::string format_number(double value)
{
    char buf[32];
    // From 10000 up, %.4g would switch to an exponent: 12346 would read 1.235e+04 instead of
    // 12346. The absolute value gives large negative numbers the same treatment.
    if (std::fabs(value) >= 10000)
        std::snprintf(buf, sizeof(buf), "%.0f", value);
    else
        std::snprintf(buf, sizeof(buf), "%.4g", value);
    return buf;
}

std::string format_table(const Report &report)
{
    struct Cells {
        std::string figure, measured, reference, ratio;
    };
    // The headings are the first row of cells, so they take part in the width calculation and are
    // padded like the rest.
    std::vector<Cells> cells{{"figure", "measured", "reference (divided by)", "ratio"}};
    for (const Row &row : report.rows) {
        Cells c{row.figure, with_unit(row.value, row.unit), "-", "-"};
        // A reference_what without a number stands alone in the column, where it can say why there
        // is no reference.
        if (row.reference)
            c.reference = with_unit(row.reference, row.unit) + " " + row.reference_what;
        else if (!row.reference_what.empty())
            c.reference = row.reference_what;
        if (auto r = row.ratio()) {
            char buf[32];
            std::snprintf(buf, sizeof(buf), "%.3f", *r);
            c.ratio = buf;
        }
        if (!row.value)
            c.measured = "not measured";
        cells.push_back(c);
    }
    std::size_t w_figure = 0, w_measured = 0, w_reference = 0;
    for (const Cells &c : cells) {
        w_figure = std::max(w_figure, shown_width(c.figure));
        w_measured = std::max(w_measured, shown_width(c.measured));
        w_reference = std::max(w_reference, shown_width(c.reference));
    }
    std::string out = "kernel " + report.kernel + ", " + report.mode + " run, " +
                      format_number(report.board_seconds) + " s on the board\n";
    for (const Cells &c : cells) {
        // Each width gets two more spaces as the gap between columns; the ratio comes last and
        // needs no padding.
        out += pad_right(c.figure, w_figure + 2) + pad_right(c.measured, w_measured + 2) +
               pad_right(c.reference, w_reference + 2) + c.ratio + "\n";
    }
    out += "notes:\n";
    for (const Row &row : report.rows)
        if (!row.note.empty())
            out += "  " + row.figure + ": " + row.note + "\n";
    return out;
}

std::string format_json(const Report &report)
{
    std::string out = "{\"kernel\":" + json_string(report.kernel) +
                      ",\"mode\":" + json_string(report.mode) +
                      ",\"seconds_asked\":" + json_number(report.seconds_asked) +
                      ",\"board_seconds\":" + json_number(report.board_seconds) + ",\"rows\":[";
    for (std::size_t i = 0; i < report.rows.size(); ++i) {
        const Row &r = report.rows[i];
        out += std::string(i ? "," : "") + "{\"key\":" + json_string(r.key) +
               ",\"figure\":" + json_string(r.figure) + ",\"value\":" + json_number(r.value) +
               ",\"unit\":" + json_string(r.unit) + ",\"reference\":" + json_number(r.reference) +
               ",\"reference_what\":" + json_string(r.reference_what) +
               ",\"ratio\":" + json_number(r.ratio()) + ",\"note\":" + json_string(r.note) + "}";
    }
    // Each call first closes the array opened before it, then opens its own and leaves it open.
    // The first call therefore ends "rows", and the "sweep" text ends the last one; an append
    // placed between them must keep to this pattern.
    auto samples = [&out](const char *name, const std::vector<double> &values) {
        out += std::string("],\"") + name + "\":[";
        for (std::size_t i = 0; i < values.size(); ++i)
            out += std::string(i ? "," : "") + json_number(values[i]);
    };
    samples("latency_us", report.latency_us);
    samples("ours1_latency_us", report.ours1_latency_us);
    samples("peer_latency_us", report.peer_latency_us);
    out += "],\"sweep\":[";
    for (std::size_t i = 0; i < report.sweep.size(); ++i) {
        const SweepPoint &p = report.sweep[i];
        // The integer counts use std::to_string, which keeps every digit, where json_number()
        // would round beyond six.
        out += std::string(i ? "," : "") + "{\"asked_per_s\":" + json_number(p.asked_per_s) +
               ",\"offered_per_s\":" + json_number(p.offered_per_s) +
               ",\"delivered_per_s\":" + json_number(p.delivered_per_s) +
               ",\"offered\":" + std::to_string(p.offered) +
               ",\"delivered\":" + std::to_string(p.delivered) +
               ",\"lost\":" + std::to_string(p.lost) + ",\"misread\":" + std::to_string(p.misread) +
               ",\"skipped\":" + std::to_string(p.skipped) +
               ",\"queue_full\":" + std::to_string(p.queue_full) +
               ",\"reader_polls_per_s\":" + json_number(p.reader_polls_per_s) + "}";
    }
    out += "],\"traced_frames\":[";
    for (std::size_t i = 0; i < report.traced_frames.size(); ++i) {
        const TracedFrame &f = report.traced_frames[i];
        // Times the trace did not hold are NaN and come out as null.
        out += std::string(i ? "," : "") + "{\"on_cpu_us\":" + json_number(f.on_cpu_us) +
               ",\"before_us\":" + json_number(f.before_us) +
               ",\"masked_us\":" + json_number(f.masked_us) +
               ",\"wait_us\":" + json_number(f.wait_us) +
               ",\"after_us\":" + json_number(f.after_us) +
               ",\"hardirq_us\":" + json_number(f.hardirq_us) +
               ",\"softirq_us\":" + json_number(f.softirq_us) +
               ",\"irq_in_wait_us\":" + json_number(f.irq_in_wait_us) +
               ",\"spans\":" + std::to_string(f.spans) +
               ",\"counted_us\":" + json_number(f.counted_us) +
               ",\"counted_before_in_us\":" + json_number(f.counted_before_in_us) +
               ",\"wake_to_run_us\":" + json_number(f.wake_to_run_us) + "}";
    }
    return out + "]}\n";
}

} // namespace panel::bench

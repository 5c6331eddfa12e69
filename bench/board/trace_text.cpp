/*
 * Turns the printed trace buffer into TraceEvent records and looks up single values in their
 * fields. parse_trace_text() cuts the text into lines and hands each to parse_trace_line(), which
 * finds the "[cpu]" column first and reads outwards from it: task and pid to its left; time, event
 * name and fields to its right. A line that does not fit gives nullopt and is left out.
 * trace_field() and trace_number() work later on the fields text kept in an event.
 */
#include "trace_text.hpp"

#include <cctype>
#include <charconv>

namespace panel::bench {
namespace {

bool all_digits(std::string_view text)
{
    // Empty text is no number, so "[]" is not taken for a cpu column nor "56." for a timestamp.
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::optional<long long> to_number(std::string_view text)
{
    long long value = 0;
    auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "18" gives 18, while "18x", empty text or a value too large
    // for long long gives nullopt.
    if (err != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Cuts the next blank-separated word off the front of @text.
std::string_view next_word(std::string_view &text)
{
    text = trim(text);
    std::size_t end = 0;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// "56.123456" (any number of fraction digits) in ns.
std::optional<std::uint64_t> to_ns(std::string_view stamp)
{
    auto dot = stamp.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string_view whole = stamp.substr(0, dot), fraction = stamp.substr(dot + 1);
    if (!all_digits(whole) || !all_digits(fraction) || fraction.size() > 9)
        return std::nullopt;
    std::uint64_t ns = 0;
    for (char c : fraction)
        ns = ns * 10 + static_cast<std::uint64_t>(c - '0');
    // Scales the fraction to nine digits: "123456" is 123456 after the loop above, and three more
    // tens make 123456000, so "56.123456" comes to 56123456000 ns.
    for (std::size_t i = fraction.size(); i < 9; ++i)
        ns *= 10;
    return static_cast<std::uint64_t>(*to_number(whole)) * 1000000000ULL + ns;
}

// The "[cpu]" column: the first '[' after a blank with only digits up to
// its ']'. (A task's name comes before it and may hold anything.)
std::optional<std::size_t> cpu_column(std::string_view line)
{
    for (std::size_t open = line.find('['); open != std::string_view::npos;
         open = line.find('[', open + 1)) {
        std::size_t close = line.find(']', open);
        if (open > 0 && std::isspace(static_cast<unsigned char>(line[open - 1])) &&
            close != std::string_view::npos && all_digits(line.substr(open + 1, close - open - 1)))
            return open;
    }
    return std::nullopt;
}

} // namespace

std::optional<TraceEvent> parse_trace_line(std::string_view line)
{
    line = trim(line);
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    auto open = cpu_column(line);
    if (!open)
        return std::nullopt;
    const std::size_t close = line.find(']', *open);
    TraceEvent event;
    event.cpu = static_cast<int>(*to_number(line.substr(*open + 1, close - *open - 1)));

    // "comm-pid", then perhaps "(tgid)".
    std::string_view task = trim(line.substr(0, *open));
    // The "(tgid)" goes first, since the kernel prints an unknown one as dashes, which the search
    // for the last '-' would hit.
    if (!task.empty() && task.back() == ')') {
        auto paren = task.rfind('(');
        if (paren == std::string_view::npos)
            return std::nullopt;
        task = trim(task.substr(0, paren));
    }
    // The last '-' is the one before the pid, as a task's name may hold dashes itself.
    auto dash = task.rfind('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto pid = to_number(task.substr(dash + 1));
    if (!pid)
        return std::nullopt;
    event.pid = static_cast<int>(*pid);

    // Perhaps the flags, then "seconds.fraction:" and "event_name:".
    std::string_view rest = line.substr(close + 1);
    std::optional<std::uint64_t> t_ns;
    // At most two words are tried: in "d.h1 56.123456:" the first does not end in ':', the second
    // is the time; without flags the first word is the time. The loop stops right after it,
    // leaving the event's name next in rest.
    for (int words = 0; words < 2 && !t_ns; ++words) {
        std::string_view word = next_word(rest);
        if (!word.empty() && word.back() == ':')
            t_ns = to_ns(word.substr(0, word.size() - 1));
    }
    if (!t_ns)
        return std::nullopt;
    event.t_ns = *t_ns;
    std::string_view name = next_word(rest);
    if (name.size() < 2 || name.back() != ':')
        return std::nullopt;
    event.name = std::string(name.substr(0, name.size() - 1));
    event.fields = std::string(trim(rest));
    return event;
}

std::vector<TraceEvent> parse_trace_text(std::string_view text)
{
    std::vector<TraceEvent> events;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (auto event = parse_trace_line(line))
            events.push_back(std::move(*event));
    }
    return events;
}

std::optional<std::string_view> trace_field(std::string_view fields, std::string_view key)
{
    for (std::size_t at = fields.find(key); at != std::string_view::npos;
         at = fields.find(key, at + 1)) {
        const std::size_t value = at + key.size();
        // In "prev_pid=61 pid=5" the key "pid" is first found at 5, after '_', and passed over;
        // the match at 12 is taken.
        const bool starts_word = at == 0 || fields[at - 1] == ' ' || fields[at - 1] == '[';
        if (!starts_word || value >= fields.size() || fields[value] != '=')
            continue;
        std::size_t end = value + 1;
        while (end < fields.size() && fields[end] != ' ' && fields[end] != ']')
            ++end;
        // The result points into the caller's text and is valid only as long as that is.
        return fields.substr(value + 1, end - value - 1);
    }
    return std::nullopt;
}

std::optional<long long> trace_number(std::string_view fields, std::string_view key)
{
    auto value = trace_field(fields, key);
    return value ? to_number(*value) : std::nullopt;
}

} // namespace panel::bench

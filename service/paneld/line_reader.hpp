// Splits a byte stream into lines of at most a limit. A longer line is
// reported once, as too long, and the rest of it up to its newline dropped,
// so the next line is read as usual.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace paneld {

struct Line {
    std::string text; // without the newline (and without a trailing '\r')
    bool too_long = false;

    bool operator==(const Line &) const = default;
};

class LineReader {
public:
    explicit LineReader(std::size_t max_line) : max_line_(max_line) {}

    // The lines completed by @bytes.
    std::vector<Line> feed(std::string_view bytes);

    // Whether an unfinished line is waiting for its end.
    bool mid_line() const { return !partial_.empty() || skipping_; }

private:
    std::size_t max_line_;
    std::string partial_;
    bool skipping_ = false;
};

} // namespace paneld

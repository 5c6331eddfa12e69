/*
 * Collects bytes in partial_ across calls until a newline completes a line or the limit is passed.
 */
#include "line_reader.hpp"

namespace paneld {

std::vector<Line> LineReader::feed(std::string_view bytes)
{
    std::vector<Line> lines;
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        std::string_view piece = bytes.substr(0, end);
        if (skipping_) {
            // The rest of a line already reported as too long.
        } else if (partial_.size() + piece.size() > max_line_) {
            partial_.clear();
            skipping_ = true;
            lines.push_back({"", true});
        } else {
            partial_.append(piece);
        }
        if (end == std::string_view::npos)
            break;
        if (!skipping_) {
            if (!partial_.empty() && partial_.back() == '\r')
                partial_.pop_back();
            lines.push_back({std::move(partial_), false});
        }
        partial_.clear();
        skipping_ = false;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace paneld

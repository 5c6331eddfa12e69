// The search for the highest step rate that loses nothing: rising rates,
// then bisections between the last run without loss below every lossy one
// and the first lossy run.
#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace panel::bench {

struct RateBounds {
    std::optional<unsigned> lossless; // highest rate asked without loss, below every lossy one
    std::optional<unsigned> lossy;    // lowest rate asked that lost
};

// Runs @run_lossless at each of @fractions of one run per settle wait, in
// order, then, when @bisect, up to three rates between the two bounds.
// @run_lossless makes one run at the rate asked and says whether it lost
// nothing.
RateBounds search_lossless_rate(const std::vector<double> &fractions, bool bisect,
                                const std::function<bool(unsigned)> &run_lossless);

} // namespace panel::bench

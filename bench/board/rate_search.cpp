/*
 * Rounds each fraction of kRunsPerSecond to a step rate, runs it, and narrows the gap between the
 * clean and lossy bounds.
 */
#include "rate_search.hpp"

#include <cmath>

#include "bench.hpp"

namespace panel::bench {

RateBounds search_lossless_rate(const std::vector<double> &fractions, bool bisect,
                                const std::function<bool(unsigned)> &run_lossless)
{
    RateBounds bounds;
    for (double f : fractions) {
        const auto rate = static_cast<unsigned>(std::lround(f * kRunsPerSecond));
        if (run_lossless(rate)) {
            // Later rates still run, but a clean one after a loss no longer moves the bound.
            if (!bounds.lossy)
                bounds.lossless = rate;
        } else if (!bounds.lossy) {
            bounds.lossy = rate;
        }
    }
    for (int i = 0; bisect && bounds.lossless && bounds.lossy && i < 3; ++i) {
        const unsigned mid = (*bounds.lossless + *bounds.lossy) / 2;
        // Neighbours such as 5 and 6 give 5 again.
        if (mid == *bounds.lossless)
            break;
        (run_lossless(mid) ? bounds.lossless : bounds.lossy) = mid;
    }
    return bounds;
}

} // namespace panel::bench

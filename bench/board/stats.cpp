/*
 * Quantiles sort their own by-value copy, so the caller's order survives; the maximum takes one
 * unsorted scan.
 */
#include "stats.hpp"

#include <algorithm>
#include <cmath>

namespace panel::bench {

double quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
    // Ranks count from 1: q 0.5 of 5 samples gives 3, but q 0 gives 0, raised here to 1.
    rank = std::clamp<std::size_t>(rank, 1, samples.size());
    return samples[rank - 1];
}

double maximum(const std::vector<double> &samples)
{
    return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

} // namespace panel::bench

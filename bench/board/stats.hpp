// Order statistics of a set of samples.
#pragma once

#include <vector>

namespace panel::bench {

// The sample at fraction q (0..1) of the sorted samples, by nearest rank;
// 0 when there are none.
double quantile(std::vector<double> samples, double q);
inline double median(std::vector<double> samples) { return quantile(std::move(samples), 0.5); }
double maximum(const std::vector<double> &samples);

} // namespace panel::bench

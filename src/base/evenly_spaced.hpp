#pragma once
// Positions spread evenly: x[i] = start + step * i, with two roundings (the product, then the
// sum), never one fused multiply-add, so that every reader gives the same bits.
//
//   evenly_spaced(10, 0.5, 3)          -> 10, 10.5, 11
//   evenly_spaced_between(10, 20, 11)  -> 10, 11, ..., 20

#include <cstddef>
#include <vector>

namespace difrak {

// n positions from `start`, `step` apart.
std::vector<double> evenly_spaced(double start, double step, std::size_t n);

// n positions from `start` to `end`: step = (end - start) / (n - 1.0); one position is `start`.
std::vector<double> evenly_spaced_between(double start, double end, std::size_t n);

}  // namespace difrak

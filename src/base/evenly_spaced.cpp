#include "base/evenly_spaced.hpp"

#include "base/huge_pages.hpp"

namespace difrak {

std::vector<double> evenly_spaced(double start, double step, std::size_t n) {
    std::vector<double> x;
    x.reserve(n);  // once, at its final size; every value is written by the loop
    advise_huge_pages(x.data(), n * sizeof(double));
    for (std::size_t i = 0; i < n; ++i) {
        // Its own statement, so that no contraction can join the product to the sum.
        const double offset = step * static_cast<double>(i);
        x.push_back(start + offset);
    }
    return x;
}

std::vector<double> evenly_spaced_between(double start, double end, std::size_t n) {
    if (n == 1) return {start};
    return evenly_spaced(start, (end - start) / (static_cast<double>(n) - 1.0), n);
}

}  // namespace difrak

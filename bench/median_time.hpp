#pragma once
// Median wall time of a callable over several runs, after one warm-up run.

#include <algorithm>
#include <chrono>
#include <vector>

template <class F>
double median_seconds(F&& run, int runs = 9) {
    run();  // warm-up
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

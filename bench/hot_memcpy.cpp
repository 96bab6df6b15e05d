/*
 * Times 101 copies between two buffers that were both written beforehand and returns the median,
 * so a few slow copies do not move the result.
 */
#include "bench/hot_memcpy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench_support {

double HotMemcpySeconds(size_t bytes) {
    using Clock = std::chrono::steady_clock;
    const std::vector<uint8_t> source(bytes, 0x5A);
    std::vector<uint8_t> dest(bytes);
    std::vector<double> times;
    for (int i = 0; i < 101; ++i) {
        const auto start = Clock::now();
        std::memcpy(dest.data(), source.data(), bytes);
        benchmark::DoNotOptimize(dest.data());
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    // Index 50 of 101 leaves 50 times on either side; a full sort is not needed.
    std::nth_element(times.begin(), times.begin() + 50, times.end());
    return times[50];
}

}  // namespace bench_support

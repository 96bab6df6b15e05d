// The yardstick of the benchmarks: one copy of a frame that is in cache.
#pragma once

#include <cstddef>

namespace bench_support {

// The median time of many copies of `bytes` bytes between two buffers that
// each copy has just touched, in seconds.
double HotMemcpySeconds(size_t bytes);

}  // namespace bench_support

// For checking the fast kernels against their plain references, in the manner
// of dav1d's checkasm: seeded random input, every level the CPU runs, and
// guard bytes around every buffer a kernel writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "cpu/cpu.h"

namespace testing_support {

// The levels above the plain reference that this CPU runs, lowest first.
// Levels it does not run are reported as skipped on standard error, once.
std::vector<kestrova::CpuLevel> FastLevels();

// The plain reference and then FastLevels().
std::vector<kestrova::CpuLevel> AllLevels();

// KESTROVA_CHECK_SEED when it is set, else a new seed for every run; print it
// with each failure (SCOPED_TRACE) so that a failure can be repeated.
uint32_t CheckSeed();

// A byte with a share of the extremes, where saturation and wrapping live.
inline uint8_t RandomByte(std::mt19937& random) {
    const uint32_t r = random();
    return (r & 7) == 0 ? 0 : (r & 7) == 1 ? 255 : static_cast<uint8_t>(r >> 8);
}

// A sample of `depth` bits in a word (or a byte at 8): with a share of 0,
// the maximum, odd values next to it and, below 16 bits, words above the
// maximum (garbage in the top bits), which the deep packing reads as the
// maximum and the planar repair blends as they are.
template <class Sample>
Sample RandomSample(std::mt19937& random, int depth) {
    const uint32_t maximum = (1u << depth) - 1;
    const uint32_t r = random();
    switch (r % 8) {
        case 0:
            return 0;
        case 1:
            return Sample(maximum);
        case 2:
            return Sample(maximum - 2 * ((r >> 8) % 4));  // odd, as the maximum is
        case 3:
            if (sizeof(Sample) == 2 && depth < 16)
                return Sample(maximum + 1 + (r >> 8) % (0xFFFF - maximum));
            [[fallthrough]];
        default:
            return Sample((r >> 8) & maximum);
    }
}

// "seed N, level L", for SCOPED_TRACE.
std::string Where(uint32_t seed, kestrova::CpuLevel level);

// Runs body(level) at each of `levels`, lowest first, or body(level, random)
// with the random numbers seeded alike at each level (CheckSeed()). Every
// failure names the level, and the seed when there is one; the first fatal
// failure ends the loop.
template <class Body>
void ForEachLevelOf(const std::vector<kestrova::CpuLevel>& levels, Body body) {
    const uint32_t seed = CheckSeed();
    for (const kestrova::CpuLevel level : levels) {
        if constexpr (std::is_invocable_v<Body&, kestrova::CpuLevel, std::mt19937&>) {
            SCOPED_TRACE(Where(seed, level));
            std::mt19937 random(seed);
            body(level, random);
        } else {
            SCOPED_TRACE(std::string("level ") + kestrova::CpuLevelName(level));
            body(level);
        }
        if (testing::Test::HasFatalFailure()) return;
    }
}

// The plain reference and every level above it that this CPU runs: for the
// tests of what each level must give.
template <class Body>
void ForEachLevel(Body body) {
    ForEachLevelOf(AllLevels(), body);
}

// The levels above the plain reference alone: for the comparisons with it.
template <class Body>
void ForEachFastLevel(Body body) {
    ForEachLevelOf(FastLevels(), body);
}

// `rows` rows `stride` bytes apart, padding included, all RandomByte().
std::vector<uint8_t> RandomRows(std::mt19937& random, int rows, int stride);

// A stride of at least `row_bytes`: often the row size, else a few bytes or a
// few vectors more, odd or even.
int RandomStride(std::mt19937& random, int row_bytes);

// `count` elements between two guard zones of a known pattern; the elements
// start as the pattern too, so that a kernel that skips one shows.
template <class T>
class Guarded {
  public:
    static constexpr size_t kGuardBytes = 64;
    static constexpr uint8_t kPattern = 0xA5;

    explicit Guarded(size_t count)
        : count_(count), bytes_(2 * kGuardBytes + count * sizeof(T), kPattern) {}

    T* data() { return reinterpret_cast<T*>(bytes_.data() + kGuardBytes); }
    size_t size() const { return count_; }
    std::vector<T> values() const {
        std::vector<T> out(count_);
        if (count_) std::memcpy(out.data(), bytes_.data() + kGuardBytes, count_ * sizeof(T));
        return out;
    }
    // True when neither guard zone was written.
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (bytes_[i] != kPattern || bytes_[bytes_.size() - 1 - i] != kPattern) return false;
        return true;
    }

  private:
    size_t count_;
    std::vector<uint8_t> bytes_;
};

}  // namespace testing_support

// The SIMD levels the kernels come in, and the level this CPU runs.
#pragma once

#include <iterator>

namespace kestrova {

// Each architecture has a ladder of levels, each of which includes the ones
// before it; kPlain, the C++ reference alone, starts every ladder. x86-64
// has kSse2 and kAvx2; aarch64 has kNeon (ASIMD). The aarch64 levels come
// after the x86 ones in the enum and make a ladder of their own, so that a
// level is only ever compared with kPlain and those of the architecture the
// code is built for.
enum class CpuLevel { kPlain, kSse2, kAvx2, kNeon };

// This build's ladder, lowest first.
#if defined(__x86_64__)
inline constexpr CpuLevel kCpuLadder[] = {CpuLevel::kPlain, CpuLevel::kSse2, CpuLevel::kAvx2};
#elif defined(__aarch64__)
inline constexpr CpuLevel kCpuLadder[] = {CpuLevel::kPlain, CpuLevel::kNeon};
#else
inline constexpr CpuLevel kCpuLadder[] = {CpuLevel::kPlain};
#endif
inline constexpr CpuLevel kHighestCpuLevel = kCpuLadder[std::size(kCpuLadder) - 1];

// The highest level this CPU and its operating system support.
CpuLevel DetectCpuLevel();

// The lower of `cap` and DetectCpuLevel(). Every ...KernelsFor(level) takes
// its level through this, so callers pass kHighestCpuLevel or a lower cap
// and never detect the CPU themselves.
CpuLevel UsableCpuLevel(CpuLevel cap);

const char* CpuLevelName(CpuLevel level);

}  // namespace kestrova

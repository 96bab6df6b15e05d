// The SIMD levels the kernels come in, and the level this CPU runs.
#pragma once

namespace kestrova {

// Each level includes the ones before it. kPlain is the C++ reference alone.
enum class CpuLevel { kPlain, kSse2, kAvx2 };
inline constexpr CpuLevel kHighestCpuLevel = CpuLevel::kAvx2;

// The highest level this CPU and its operating system support.
CpuLevel DetectCpuLevel();

// The lower of the two: kernels are chosen up to `cap`, never above the CPU.
CpuLevel UsableCpuLevel(CpuLevel cap);

const char* CpuLevelName(CpuLevel level);

}  // namespace kestrova

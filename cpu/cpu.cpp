#include "cpu/cpu.h"

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace kestrova {

CpuLevel DetectCpuLevel() {
#if defined(__x86_64__)
    // The compiler's CPU model checks the operating system's support for the
    // wider registers (XSAVE state) as well as the CPUID bits.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return CpuLevel::kAvx2;
    if (__builtin_cpu_supports("sse2")) return CpuLevel::kSse2;
#elif defined(__aarch64__)
    // ASIMD is mandatory in ARMv8-A's general profile, so every CPU this
    // build runs on has it; the kernel's hardware capabilities are checked
    // all the same, the one guard should a kernel not enable it.
    if (getauxval(AT_HWCAP) & HWCAP_ASIMD) return CpuLevel::kNeon;
#endif
    return CpuLevel::kPlain;
}

CpuLevel UsableCpuLevel(CpuLevel cap) {
    const CpuLevel detected = DetectCpuLevel();
    return cap < detected ? cap : detected;
}

const char* CpuLevelName(CpuLevel level) {
    switch (level) {
        case CpuLevel::kPlain:
            return "plain";
        case CpuLevel::kSse2:
            return "sse2";
        case CpuLevel::kAvx2:
            return "avx2";
        case CpuLevel::kNeon:
            return "neon";
    }
    return "unknown";
}

}  // namespace kestrova

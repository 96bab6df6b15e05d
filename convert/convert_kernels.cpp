#include "convert/convert.h"

namespace convert {

ConvertKernels ConvertKernelsFor(kestrova::CpuLevel level) {
    level = kestrova::UsableCpuLevel(level);
    ConvertKernels kernels{PackRow_c, UnpackRow_c, UnpackLumaRow_c, NarrowChromaRow_c};
#if defined(__x86_64__)
    using kestrova::CpuLevel;
    if (level >= CpuLevel::kSse2)
        kernels = {sse2::PackRow, sse2::UnpackRow, sse2::UnpackLumaRow, sse2::NarrowChromaRow};
    if (level >= CpuLevel::kAvx2)
        kernels = {avx2::PackRow, avx2::UnpackRow, avx2::UnpackLumaRow, avx2::NarrowChromaRow};
#else
    (void)level;
#endif
    return kernels;
}

}  // namespace convert

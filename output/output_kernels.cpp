#include "output/output.h"

namespace kestrova {

OutputKernels OutputKernelsFor(CpuLevel level) {
    OutputKernels kernels{BlendRow_c, PaintRow_c};
#if defined(__x86_64__)
    if (level >= CpuLevel::kSse2) kernels = {sse2::BlendRow, sse2::PaintRow};
    if (level >= CpuLevel::kAvx2) kernels = {avx2::BlendRow, avx2::PaintRow};
#else
    (void)level;
#endif
    return kernels;
}

}  // namespace kestrova

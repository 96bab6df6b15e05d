#include "output/output.h"

namespace kestrova {

OutputKernels OutputKernelsFor(CpuLevel level) {
    level = UsableCpuLevel(level);
    OutputKernels kernels{BlendRow_c, PaintRow_c};
#if defined(__x86_64__)
    // The compiler vectorises the plain paint loop with SSE2 better than
    // a hand-written SSE2 one did.
    if (level >= CpuLevel::kSse2) kernels.blend_row = sse2::BlendRow;
    if (level >= CpuLevel::kAvx2) kernels = {avx2::BlendRow, avx2::PaintRow};
#elif defined(__aarch64__)
    if (level >= CpuLevel::kNeon) kernels = {neon::BlendRow, neon::PaintRow};
#else
    (void)level;
#endif
    return kernels;
}

}  // namespace kestrova

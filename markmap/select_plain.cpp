// The selection stages over plain byte loops: the reference the other
// instruction sets are checked against, and the ladder that picks one.
#include "markmap/select_plain.h"

#include "markmap/selection.h"

namespace kestrova {

SelectionKernels PlainSelectionTable() {
    return Selection<PlainOps>::Table();
}

SelectionKernels SelectionKernelsFor(CpuLevel level) {
    level = UsableCpuLevel(level);
    SelectionKernels kernels = PlainSelectionTable();
#if defined(__x86_64__)
    if (level >= CpuLevel::kSse2) kernels = sse2::SelectionTable();
    if (level >= CpuLevel::kAvx2) kernels = avx2::SelectionTable();
#elif defined(__aarch64__)
    if (level >= CpuLevel::kNeon) kernels = neon::SelectionTable();
#else
    (void)level;
#endif
    return kernels;
}

}  // namespace kestrova

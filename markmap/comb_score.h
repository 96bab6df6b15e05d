// Comb scores: how strongly each macropixel zig-zags against the rows above
// and below it, smoothed down each column, and the thresholds on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"

namespace kestrova {

// Scores row y of a frame from the source rows y, y + 1 and y + 2, which start
// at `source`, `stride` bytes apart, `count` macropixels (4 * count bytes)
// each. For each macropixel m:
//   comb_out[m]  = f(y), the comb value of the three rows, -327680 .. 327670;
//   score        = f(y) + 2 * comb_prev1[m] + comb_prev2[m], where comb_prev1
//                  and comb_prev2 hold f(y - 1) and f(y - 2) (zeros above the
//                  frame); -1310720 .. 1310680;
//   seeds[m]     = MARK_SEED (1) if score > pass1_sq, else 0;
//   grow[m]      = 1 if score > pass2_sq, else 0.
// Exactly `count` entries of each output are written; comb_out overlaps none
// of the inputs. No alignment is required.
using CombScoreRowFn = void(const uint8_t* source, ptrdiff_t stride, int32_t count,
                            const int32_t* comb_prev1, const int32_t* comb_prev2, int32_t* comb_out,
                            int32_t pass1_sq, int32_t pass2_sq, uint8_t* seeds, uint8_t* grow);

struct CombKernels {
    CombScoreRowFn* score_row;
};

// The fastest kernels up to `level` that this CPU runs.
CombKernels CombKernelsFor(CpuLevel level);

// The plain reference, and the variants it is checked against.
CombScoreRowFn CombScoreRow_c;
namespace sse2 {
CombScoreRowFn CombScoreRow;
}
namespace avx2 {
CombScoreRowFn CombScoreRow;
}
namespace neon {
CombScoreRowFn CombScoreRow;
}

}  // namespace kestrova

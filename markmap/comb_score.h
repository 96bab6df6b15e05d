// Comb scores: how strongly each macropixel zig-zags against the rows above
// and below it, smoothed down each column, and the thresholds on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"

namespace kestrova {

// Scores `rows` consecutive rows y .. y + rows - 1 of a frame from the source
// rows y .. y + rows + 1 (none if `rows` is 0), which start at `source`,
// `stride` bytes apart, `count` macropixels (4 * count bytes) each. For row
// y + k and macropixel m:
//   f            = the comb value of source rows y + k .. y + k + 2,
//                  -327680 .. 327670;
//   score        = f + 2 * f(y + k - 1) + f(y + k - 2), -1310720 .. 1310680;
//   seeds[k * map_stride + m] = MARK_SEED (1) if score > pass1_sq, else 0;
//   grow[k * map_stride + m]  = 1 if score > pass2_sq, else 0.
// comb_prev1[m] and comb_prev2[m] hold f(y - 1) and f(y - 2) on entry (zeros
// above the frame) and f(y + rows - 1) and f(y + rows - 2) on return, so that
// the next call goes on from row y + rows. Exactly `count` entries of each
// written row are written; no alignment is required.
using CombScoreRowsFn = void(const uint8_t* source, ptrdiff_t stride, int32_t count, int32_t rows,
                             int32_t* comb_prev1, int32_t* comb_prev2, int32_t pass1_sq,
                             int32_t pass2_sq, uint8_t* seeds, uint8_t* grow, ptrdiff_t map_stride);

struct CombKernels {
    CombScoreRowsFn* score_rows;
};

// The fastest kernels up to `level` that this CPU runs.
CombKernels CombKernelsFor(CpuLevel level);

// The plain reference, and the variants it is checked against.
CombScoreRowsFn CombScoreRows_c;
namespace sse2 {
CombScoreRowsFn CombScoreRows;
}
namespace avx2 {
CombScoreRowsFn CombScoreRows;
}
namespace neon {
CombScoreRowsFn CombScoreRows;
}

}  // namespace kestrova

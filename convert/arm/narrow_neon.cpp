// 4:2:0 chroma back from its widened copies, sixteen macropixels at a time.
#include <arm_neon.h>

#include "convert/arm/chroma_mean_neon.h"
#include "convert/convert.h"

namespace convert::neon {

namespace {

constexpr int32_t kStep = 16;  // macropixels per vector step

// Returns the macropixels done, a multiple of kStep.
template <int kCopies>
int32_t NarrowSteps(const uint8_t* const* rows, int32_t pairs, uint8_t* u, uint8_t* v) {
    int32_t m = 0;
    for (; m + kStep <= pairs; m += kStep) {
        const ChromaPair mean = ChromaMean<kCopies>(rows, 4 * ptrdiff_t{m});
        vst1q_u8(u + m, mean.u);
        vst1q_u8(v + m, mean.v);
    }
    return m;
}

}  // namespace

void NarrowChromaRow(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* u,
                     uint8_t* v) {
    int32_t m = 0;
    if (copies == 1) m = NarrowSteps<1>(yuy2_rows, pairs, u, v);
    if (copies == 2) m = NarrowSteps<2>(yuy2_rows, pairs, u, v);
    if (copies == 3) m = NarrowSteps<3>(yuy2_rows, pairs, u, v);
    if (m == pairs || copies < 1 || copies > 3) return;
    const uint8_t* rest[3];
    for (int32_t k = 0; k < copies; ++k)
        rest[k] = yuy2_rows[k] + 4 * ptrdiff_t{m};
    NarrowChromaRow_c(rest, copies, pairs - m, u + m, v + m);
}

}  // namespace convert::neon

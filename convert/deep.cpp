// Rows of more than 8 bits: the plain references.
#include <algorithm>

#include "convert/convert.h"

namespace convert {

// At depth 10 the maximum is 1023 and the shift 2, so 1023 becomes 255. Clamping must precede the
// shift: 5000 >> 2 is 1250, which the byte cast would cut to 226 instead of 255.
void PackDeepRow_c(const uint16_t* luma, const uint16_t* u, const uint16_t* v, int32_t pairs,
                   int32_t depth, uint8_t* yuy2) {
    const int32_t maximum = (1 << depth) - 1;
    const int32_t shift = depth - 8;
    const auto top = [&](uint16_t sample) {
        return static_cast<uint8_t>(std::min<int32_t>(sample, maximum) >> shift);
    };
    for (int32_t m = 0; m < pairs; ++m) {
        yuy2[4 * m] = top(luma[2 * m]);
        yuy2[4 * m + 1] = top(u[m]);
        yuy2[4 * m + 2] = top(luma[2 * m + 1]);
        yuy2[4 * m + 3] = top(v[m]);
    }
}

}  // namespace convert

// 4:2:0 chroma back from its widened copies: the plain reference.
#include "convert/convert.h"

namespace convert {

void NarrowChromaRow_c(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* u,
                       uint8_t* v) {
    if (copies < 1 || copies > 3) return;
    for (int32_t m = 0; m < pairs; ++m) {
        int32_t u_sum = 0, v_sum = 0;
        for (int32_t k = 0; k < copies; ++k) {
            u_sum += yuy2_rows[k][4 * m + 1];
            v_sum += yuy2_rows[k][4 * m + 3];
        }
        u[m] = static_cast<uint8_t>((u_sum + copies / 2) / copies);
        v[m] = static_cast<uint8_t>((v_sum + copies / 2) / copies);
    }
}

}  // namespace convert

// NV12 rows, whose chroma is U and V interleaved, to YUY2 rows and back: the
// plain references.
#include "convert/convert.h"

namespace convert {

void PackNv12Row_c(const uint8_t* luma, const uint8_t* uv, int32_t pairs, uint8_t* yuy2) {
    for (int32_t i = 0; i < 2 * pairs; ++i) {
        yuy2[2 * i] = luma[i];
        yuy2[2 * i + 1] = uv[i];
    }
}

int32_t UnpackLumaNv12Row_c(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, const uint8_t* uv) {
    int32_t changed = 0;
    for (int32_t m = 0; m < pairs; ++m) {
        const uint8_t* in = yuy2 + 4 * m;
        changed += ((in[0] ^ luma[2 * m]) | (in[1] ^ uv[2 * m]) | (in[2] ^ luma[2 * m + 1]) |
                    (in[3] ^ uv[2 * m + 1])) != 0;
        luma[2 * m] = in[0];
        luma[2 * m + 1] = in[2];
    }
    return changed;
}

}  // namespace convert

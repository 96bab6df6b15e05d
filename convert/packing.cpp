// Planar rows to YUY2 rows and back: the plain references.
#include "convert/convert.h"

namespace convert {

void PackRow_c(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int32_t pairs,
               uint8_t* yuy2) {
    for (int32_t m = 0; m < pairs; ++m) {
        yuy2[4 * m] = luma[2 * m];
        yuy2[4 * m + 1] = u[m];
        yuy2[4 * m + 2] = luma[2 * m + 1];
        yuy2[4 * m + 3] = v[m];
    }
}

int32_t UnpackLumaRow_c(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, const uint8_t* u,
                        const uint8_t* v) {
    int32_t changed = 0;
    for (int32_t m = 0; m < pairs; ++m) {
        const uint8_t* in = yuy2 + 4 * m;
        // Any difference leaves a bit set; no branch on the bytes.
        changed += ((in[0] ^ luma[2 * m]) | (in[1] ^ u[m]) | (in[2] ^ luma[2 * m + 1]) |
                    (in[3] ^ v[m])) != 0;
        luma[2 * m] = in[0];
        luma[2 * m + 1] = in[2];
    }
    return changed;
}

// The count compares with the chroma as it was, so it comes first.
int32_t UnpackRow_c(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u, uint8_t* v) {
    const int32_t changed = UnpackLumaRow_c(yuy2, pairs, luma, u, v);
    for (int32_t m = 0; m < pairs; ++m) {
        u[m] = yuy2[4 * m + 1];
        v[m] = yuy2[4 * m + 3];
    }
    return changed;
}

}  // namespace convert

// 4:1:1 rows to YUY2 rows and back: the plain references.
#include "convert/convert.h"

namespace convert {

void Pack411Row_c(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int32_t pairs,
                  uint8_t* yuy2) {
    for (int32_t m = 0; m < pairs; ++m) {
        yuy2[4 * m] = luma[2 * m];
        yuy2[4 * m + 1] = u[m / 2];
        yuy2[4 * m + 2] = luma[2 * m + 1];
        yuy2[4 * m + 3] = v[m / 2];
    }
}

// Both copies of a chroma sample are compared with it before it is narrowed.
int32_t Unpack411Row_c(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u, uint8_t* v) {
    int32_t changed = 0;
    for (int32_t m = 0; m < pairs; ++m) {
        const uint8_t* in = yuy2 + 4 * m;
        changed += ((in[0] ^ luma[2 * m]) | (in[1] ^ u[m / 2]) | (in[2] ^ luma[2 * m + 1]) |
                    (in[3] ^ v[m / 2])) != 0;
        luma[2 * m] = in[0];
        luma[2 * m + 1] = in[2];
    }
    for (int32_t k = 0; 2 * k + 1 < pairs; ++k) {
        const uint8_t* in = yuy2 + 8 * k;
        u[k] = static_cast<uint8_t>((in[1] + in[5] + 1) / 2);
        v[k] = static_cast<uint8_t>((in[3] + in[7] + 1) / 2);
    }
    if (pairs % 2) {
        u[pairs / 2] = yuy2[4 * (pairs - 1) + 1];
        v[pairs / 2] = yuy2[4 * (pairs - 1) + 3];
    }
    return changed;
}

}  // namespace convert

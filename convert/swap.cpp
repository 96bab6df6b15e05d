// UYVY rows to YUY2 rows and back by swapping the bytes of each pair, and the
// changed count between two YUY2 rows: the plain references.
#include "convert/convert.h"

namespace convert {

void SwapRow_c(const uint8_t* in, int32_t pairs, uint8_t* out) {
    for (int32_t i = 0; i < 2 * pairs; ++i) {
        out[2 * i] = in[2 * i + 1];
        out[2 * i + 1] = in[2 * i];
    }
}

int32_t UnswapRow_c(const uint8_t* yuy2, int32_t pairs, uint8_t* uyvy) {
    int32_t changed = 0;
    for (int32_t m = 0; m < pairs; ++m) {
        const uint8_t* in = yuy2 + 4 * m;
        uint8_t* out = uyvy + 4 * m;
        changed += ((in[0] ^ out[1]) | (in[1] ^ out[0]) | (in[2] ^ out[3]) | (in[3] ^ out[2])) != 0;
        out[0] = in[1];
        out[1] = in[0];
        out[2] = in[3];
        out[3] = in[2];
    }
    return changed;
}

int32_t CountChangedRow_c(const uint8_t* before, const uint8_t* after, int32_t pairs) {
    int32_t changed = 0;
    for (int32_t m = 0; m < pairs; ++m) {
        const uint8_t* a = before + 4 * m;
        const uint8_t* b = after + 4 * m;
        changed += ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) != 0;
    }
    return changed;
}

}  // namespace convert

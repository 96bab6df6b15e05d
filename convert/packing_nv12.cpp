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

namespace {

// As NarrowChromaRow_c, over the chroma bytes (the odd ones) of the copies.
template <int32_t kCopies>
void NarrowCopies(const uint8_t* const* yuy2_rows, int32_t pairs, uint8_t* uv) {
    const uint8_t* rows[kCopies];
    for (int32_t k = 0; k < kCopies; ++k)
        rows[k] = yuy2_rows[k];
    for (int32_t i = 0; i < 2 * pairs; ++i) {
        int32_t sum = 0;
        for (const uint8_t* row : rows)
            sum += row[2 * i + 1];
        uv[i] = static_cast<uint8_t>((sum + kCopies / 2) / kCopies);
    }
}

}  // namespace

void NarrowNv12Row_c(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* uv) {
    if (copies == 1) NarrowCopies<1>(yuy2_rows, pairs, uv);
    if (copies == 2) NarrowCopies<2>(yuy2_rows, pairs, uv);
    if (copies == 3) NarrowCopies<3>(yuy2_rows, pairs, uv);
}

}  // namespace convert

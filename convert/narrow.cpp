// 4:2:0 chroma back from its widened copies: the plain reference.
#include "convert/convert.h"

namespace convert {

namespace {

// With the count of copies a constant, the division is a multiplication; the
// row pointers are copied so that the stores to u and v cannot change them.
template <int32_t kCopies>
void NarrowCopies(const uint8_t* const* yuy2_rows, int32_t pairs, uint8_t* u, uint8_t* v) {
    const uint8_t* rows[kCopies];
    for (int32_t k = 0; k < kCopies; ++k)
        rows[k] = yuy2_rows[k];
    for (int32_t m = 0; m < pairs; ++m) {
        int32_t u_sum = 0, v_sum = 0;
        for (const uint8_t* row : rows) {
            u_sum += row[4 * m + 1];
            v_sum += row[4 * m + 3];
        }
        u[m] = static_cast<uint8_t>((u_sum + kCopies / 2) / kCopies);
        v[m] = static_cast<uint8_t>((v_sum + kCopies / 2) / kCopies);
    }
}

}  // namespace

void NarrowChromaRow_c(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* u,
                       uint8_t* v) {
    if (copies == 1) NarrowCopies<1>(yuy2_rows, pairs, u, v);
    if (copies == 2) NarrowCopies<2>(yuy2_rows, pairs, u, v);
    if (copies == 3) NarrowCopies<3>(yuy2_rows, pairs, u, v);
}

}  // namespace convert

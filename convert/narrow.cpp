// 4:2:0 chroma back from its widened copies, planar or interleaved (NV12),
// and the planar means: the plain references.
#include "convert/convert.h"

namespace convert {

namespace {

// Each with the count of copies a constant, so that the division is a
// multiplication; the row pointers are copied so that the stores cannot
// change them.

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

// Over the chroma bytes (the odd ones) of the copies.
template <int32_t kCopies>
void NarrowNv12Copies(const uint8_t* const* yuy2_rows, int32_t pairs, uint8_t* uv) {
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

template <int32_t kCopies, class Sample>
void MeanOf(const Sample* const* rows_in, int32_t count, Sample* out) {
    const Sample* rows[kCopies];
    for (int32_t k = 0; k < kCopies; ++k)
        rows[k] = rows_in[k];
    for (int32_t m = 0; m < count; ++m) {
        int32_t sum = 0;
        for (const Sample* row : rows)
            sum += row[m];
        out[m] = static_cast<Sample>((sum + kCopies / 2) / kCopies);
    }
}

}  // namespace

void NarrowChromaRow_c(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* u,
                       uint8_t* v) {
    if (copies == 1) NarrowCopies<1>(yuy2_rows, pairs, u, v);
    if (copies == 2) NarrowCopies<2>(yuy2_rows, pairs, u, v);
    if (copies == 3) NarrowCopies<3>(yuy2_rows, pairs, u, v);
}

void NarrowNv12Row_c(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* uv) {
    if (copies == 1) NarrowNv12Copies<1>(yuy2_rows, pairs, uv);
    if (copies == 2) NarrowNv12Copies<2>(yuy2_rows, pairs, uv);
    if (copies == 3) NarrowNv12Copies<3>(yuy2_rows, pairs, uv);
}

template <class Sample>
void MeanRows(const Sample* const* rows, int32_t copies, int32_t count, Sample* out) {
    if (copies == 1) MeanOf<1>(rows, count, out);
    if (copies == 2) MeanOf<2>(rows, count, out);
    if (copies == 3) MeanOf<3>(rows, count, out);
}

void MeanRows_c(const uint8_t* const* rows, int32_t copies, int32_t count, uint8_t* out) {
    MeanRows(rows, copies, count, out);
}

void MeanRows16_c(const uint16_t* const* rows, int32_t copies, int32_t count, uint16_t* out) {
    MeanRows(rows, copies, count, out);
}

}  // namespace convert

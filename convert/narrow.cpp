// 4:2:0 chroma back from its widened copies, planar or interleaved (NV12),
// and the planar means: the plain references.
#include "convert/narrow_copies.h"

namespace convert {

namespace {

// Each with the count of copies a constant, so that the division is a
// multiplication; the row pointers are copied so that the stores cannot
// change them. Each does the whole row.

template <int32_t kCopies>
int32_t NarrowCopies(const uint8_t* const* yuy2_rows, int32_t pairs, uint8_t* u, uint8_t* v) {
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
    return pairs;
}

// Over the chroma bytes (the odd ones) of the copies.
template <int32_t kCopies>
int32_t NarrowNv12Copies(const uint8_t* const* yuy2_rows, int32_t pairs, uint8_t* uv) {
    const uint8_t* rows[kCopies];
    for (int32_t k = 0; k < kCopies; ++k)
        rows[k] = yuy2_rows[k];
    for (int32_t i = 0; i < 2 * pairs; ++i) {
        int32_t sum = 0;
        for (const uint8_t* row : rows)
            sum += row[2 * i + 1];
        uv[i] = static_cast<uint8_t>((sum + kCopies / 2) / kCopies);
    }
    return pairs;
}

template <int32_t kCopies, class Sample>
int32_t MeanOf(const Sample* const* rows_in, int32_t count, Sample* out) {
    const Sample* rows[kCopies];
    for (int32_t k = 0; k < kCopies; ++k)
        rows[k] = rows_in[k];
    for (int32_t m = 0; m < count; ++m) {
        int32_t sum = 0;
        for (const Sample* row : rows)
            sum += row[m];
        out[m] = static_cast<Sample>((sum + kCopies / 2) / kCopies);
    }
    return count;
}

}  // namespace

void NarrowChromaRow_c(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* u,
                       uint8_t* v) {
    ForCopies<NarrowCopies<1>, NarrowCopies<2>, NarrowCopies<3>>(yuy2_rows, copies, pairs, u, v);
}

void NarrowNv12Row_c(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs, uint8_t* uv) {
    ForCopies<NarrowNv12Copies<1>, NarrowNv12Copies<2>, NarrowNv12Copies<3>>(yuy2_rows, copies,
                                                                             pairs, uv);
}

void MeanRows_c(const uint8_t* const* rows, int32_t copies, int32_t count, uint8_t* out) {
    ForCopies<MeanOf<1, uint8_t>, MeanOf<2, uint8_t>, MeanOf<3, uint8_t>>(rows, copies, count, out);
}

void MeanRows16_c(const uint16_t* const* rows, int32_t copies, int32_t count, uint16_t* out) {
    ForCopies<MeanOf<1, uint16_t>, MeanOf<2, uint16_t>, MeanOf<3, uint16_t>>(rows, copies, count,
                                                                             out);
}

}  // namespace convert

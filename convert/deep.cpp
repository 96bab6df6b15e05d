// Rows of more than 8 bits: the plain references.
#include <algorithm>

#include "convert/convert.h"

namespace convert {

namespace {

// The rounded mean with the count of copies a constant, so that the
// division is a multiplication; the row pointers are copied so that the
// stores to out cannot change them.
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

template <class Sample>
void MeanRows(const Sample* const* rows, int32_t copies, int32_t count, Sample* out) {
    if (copies == 1) MeanOf<1>(rows, count, out);
    if (copies == 2) MeanOf<2>(rows, count, out);
    if (copies == 3) MeanOf<3>(rows, count, out);
}

}  // namespace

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

void MeanRows_c(const uint8_t* const* rows, int32_t copies, int32_t count, uint8_t* out) {
    MeanRows(rows, copies, count, out);
}

void MeanRows16_c(const uint16_t* const* rows, int32_t copies, int32_t count, uint16_t* out) {
    MeanRows(rows, copies, count, out);
}

}  // namespace convert

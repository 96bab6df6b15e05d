// Blend and paint rows, eight macropixels (32 bytes) at a time.
#include <immintrin.h>

#include <cstring>

#include "markmap/marks.h"
#include "output/check_mode.h"
#include "output/output.h"

namespace kestrova::avx2 {

namespace {

constexpr uint64_t kRepairInEveryByte = 0x0101010101010101u * MARK_REPAIR;
// PaintRow sets the selected chroma's extra bits over the neutral value.
static_assert((kNeutralChroma & (kSelectedChroma - kNeutralChroma)) == 0 &&
              kSelectedChroma > kNeutralChroma);

__m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void Store(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// floor((a + b) / 2) per byte: the rounding-up average less the odd bit.
__m256i FloorAverage(__m256i a, __m256i b) {
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                           _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

// All ones in the four bytes of each macropixel whose mark has the repair bit.
__m256i SelectedBytes(uint64_t marks) {
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi64x(int64_t(marks)),
                            _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4,
                                             4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7));
    const __m256i bit = _mm256_set1_epi8(MARK_REPAIR);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

uint64_t MarksAt(const uint8_t* marks) {
    uint64_t word;
    std::memcpy(&word, marks, sizeof word);
    return word;
}

}  // namespace

void BlendRow(const uint8_t* source, ptrdiff_t stride, const uint8_t* marks, int32_t count,
              uint8_t* dest) {
    int32_t m = 0;
    for (; m + 8 <= count; m += 8) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        const __m256i here = Load(source + at);
        const uint64_t group = MarksAt(marks + m);
        if ((group & kRepairInEveryByte) == 0) {
            Store(dest + at, here);
            continue;
        }
        // (a + 2b + c) >> 2 == floor((floor((a + c) / 2) + b) / 2), all in bytes.
        const __m256i outer = FloorAverage(Load(source + at - stride), Load(source + at + stride));
        const __m256i blend = FloorAverage(outer, here);
        Store(dest + at, _mm256_blendv_epi8(here, blend, SelectedBytes(group)));
    }
    if (m < count)
        BlendRow_c(source + 4 * ptrdiff_t{m}, stride, marks + m, count - m, dest + 4 * m);
}

void PaintRow(const uint8_t* source, const uint8_t* marks, int32_t count, uint8_t* dest) {
    const __m256i chroma_bytes = _mm256_set1_epi16(int16_t(0xFF00));  // U and V of each macropixel
    const __m256i neutral = _mm256_set1_epi8(char(kNeutralChroma));
    const __m256i selected_extra = _mm256_set1_epi8(char(kSelectedChroma - kNeutralChroma));
    int32_t m = 0;
    for (; m + 8 <= count; m += 8) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        const __m256i chroma = _mm256_or_si256(
            neutral, _mm256_and_si256(SelectedBytes(MarksAt(marks + m)), selected_extra));
        Store(dest + at, _mm256_blendv_epi8(Load(source + at), chroma, chroma_bytes));
    }
    if (m < count) PaintRow_c(source + 4 * ptrdiff_t{m}, marks + m, count - m, dest + 4 * m);
}

}  // namespace kestrova::avx2

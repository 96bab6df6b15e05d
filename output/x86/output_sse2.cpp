// Blend rows, four macropixels (16 bytes) at a time.
#include <emmintrin.h>

#include <cstring>

#include "markmap/marks.h"
#include "output/output.h"

namespace kestrova::sse2 {

namespace {

constexpr uint32_t kRepairInEveryByte = 0x01010101u * MARK_REPAIR;

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void Store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// floor((a + b) / 2) per byte: the rounding-up average less the odd bit.
__m128i FloorAverage(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// All ones in the four bytes of each macropixel whose mark has the repair bit.
__m128i SelectedBytes(uint32_t marks) {
    __m128i spread = _mm_cvtsi32_si128(int(marks));
    spread = _mm_unpacklo_epi8(spread, spread);
    spread = _mm_unpacklo_epi16(spread, spread);
    const __m128i bit = _mm_set1_epi8(MARK_REPAIR);
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bit), bit);
}

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

uint32_t MarksAt(const uint8_t* marks) {
    uint32_t word;
    std::memcpy(&word, marks, sizeof word);
    return word;
}

}  // namespace

void BlendRow(const uint8_t* source, ptrdiff_t stride, const uint8_t* marks, int32_t count,
              uint8_t* dest) {
    int32_t m = 0;
    for (; m + 4 <= count; m += 4) {
        const ptrdiff_t at = 4 * ptrdiff_t{m};
        const __m128i here = Load(source + at);
        const uint32_t group = MarksAt(marks + m);
        if ((group & kRepairInEveryByte) == 0) {
            Store(dest + at, here);
            continue;
        }
        // (a + 2b + c) >> 2 == floor((floor((a + c) / 2) + b) / 2), all in bytes.
        const __m128i outer = FloorAverage(Load(source + at - stride), Load(source + at + stride));
        Store(dest + at, Select(SelectedBytes(group), FloorAverage(outer, here), here));
    }
    if (m < count)
        BlendRow_c(source + 4 * ptrdiff_t{m}, stride, marks + m, count - m, dest + 4 * m);
}

}  // namespace kestrova::sse2

// Blend rows, four macropixels (16 bytes) a vector. The marks are tested 16
// at a time, so that a run with nothing selected is a plain copy. Stores are
// aligned once the row's head has been done by the reference.
#include <emmintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "markmap/marks.h"
#include "output/output.h"

namespace kestrova::sse2 {

namespace {

constexpr int32_t kGroup = 4;  // macropixels a vector
constexpr int32_t kRun = 16;   // macropixels whose marks one load tests
constexpr uintptr_t kVectorBytes = 16;

static_assert(std::has_single_bit(MARK_REPAIR));
// A 16-bit shift by this moves MARK_REPAIR of each byte to the byte's top bit.
constexpr int kRepairToTopBit = 7 - std::countr_zero(MARK_REPAIR);

__m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

void StoreAligned(uint8_t* p, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

// Bit k set where marks[k] has MARK_REPAIR, k < 16.
uint32_t RepairBits16(const uint8_t* marks) {
    return uint32_t(_mm_movemask_epi8(_mm_slli_epi16(Load(marks), kRepairToTopBit)));
}

// Bit k set where marks[k] has MARK_REPAIR, k < 4.
uint32_t RepairBits4(const uint8_t* marks) {
    int32_t word;
    std::memcpy(&word, marks, sizeof word);
    return uint32_t(_mm_movemask_epi8(_mm_slli_epi16(_mm_cvtsi32_si128(word), kRepairToTopBit))) &
           0xF;
}

// All ones in the four bytes of macropixel k where bit k of `bits` (< 16) is
// set.
__m128i SelectedBytes(uint32_t bits) {
    const __m128i spread = _mm_set1_epi8(char(bits));
    const __m128i bit_of_byte = _mm_setr_epi8(1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8);
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bit_of_byte), bit_of_byte);
}

// floor((a + b) / 2) per byte: the rounding-up average less the odd bit.
__m128i FloorAverage(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Four macropixels, those of `bits` blended; dest is 16-byte aligned.
void BlendGroup(const uint8_t* source, ptrdiff_t stride, uint32_t bits, uint8_t* dest) {
    const __m128i here = Load(source);
    if (bits == 0) {
        StoreAligned(dest, here);
        return;
    }
    // (a + 2b + c) >> 2 == floor((floor((a + c) / 2) + b) / 2), all in bytes.
    const __m128i outer = FloorAverage(Load(source - stride), Load(source + stride));
    const __m128i blend = FloorAverage(outer, here);
    if (bits == 0xF) {
        StoreAligned(dest, blend);
        return;
    }
    const __m128i mask = SelectedBytes(bits);
    StoreAligned(dest, _mm_or_si128(_mm_and_si128(mask, blend), _mm_andnot_si128(mask, here)));
}

// Macropixels before dest's first 16-byte boundary, which the reference
// does: at most kGroup - 1, or the whole row where dest is not 4-byte
// aligned and no macropixel can start on a boundary.
int32_t HeadMacropixels(const uint8_t* dest, int32_t count) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
    if (address % 4 != 0) return count;
    const int32_t head = int32_t((kVectorBytes - address % kVectorBytes) % kVectorBytes / 4);
    return head < count ? head : count;
}

}  // namespace

void BlendRow(const uint8_t* source, ptrdiff_t stride, const uint8_t* marks, int32_t count,
              uint8_t* dest) {
    int32_t m = HeadMacropixels(dest, count);
    if (m > 0) BlendRow_c(source, stride, marks, m, dest);
    for (; m + kRun <= count; m += kRun) {
        const uint32_t bits = RepairBits16(marks + m);
        const uint8_t* in = source + 4 * ptrdiff_t{m};
        uint8_t* out = dest + 4 * ptrdiff_t{m};
        if (bits == 0) {
            for (int32_t g = 0; g < kRun; g += kGroup)
                StoreAligned(out + 4 * g, Load(in + 4 * g));
            continue;
        }
        for (int32_t g = 0; g < kRun; g += kGroup)
            BlendGroup(in + 4 * g, stride, (bits >> g) & 0xF, out + 4 * g);
    }
    for (; m + kGroup <= count; m += kGroup)
        BlendGroup(source + 4 * ptrdiff_t{m}, stride, RepairBits4(marks + m),
                   dest + 4 * ptrdiff_t{m});
    if (m < count)
        BlendRow_c(source + 4 * ptrdiff_t{m}, stride, marks + m, count - m,
                   dest + 4 * ptrdiff_t{m});
}

}  // namespace kestrova::sse2

// Blend and paint rows, eight macropixels (32 bytes) a vector. The blend
// tests the marks 32 at a time, so that a run with nothing selected is a
// plain copy.
// Stores are aligned once the row's head has been done by the reference.
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "markmap/marks.h"
#include "output/check_mode.h"
#include "output/output.h"

namespace kestrova::avx2 {

namespace {

constexpr int32_t kGroup = 8;  // macropixels a vector
constexpr int32_t kRun = 32;   // macropixels whose marks one load tests
constexpr uintptr_t kVectorBytes = 32;

// PaintRow sets the selected chroma's extra bits over the neutral value.
static_assert((kNeutralChroma & (kSelectedChroma - kNeutralChroma)) == 0 &&
              kSelectedChroma > kNeutralChroma);
static_assert(std::has_single_bit(MARK_REPAIR));
// A 16-bit shift by this moves MARK_REPAIR of each byte to the byte's top bit.
constexpr int kRepairToTopBit = 7 - std::countr_zero(MARK_REPAIR);

__m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

void StoreAligned(uint8_t* p, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}

// Bit k set where marks[k] has MARK_REPAIR, k < 32.
uint32_t RepairBits32(const uint8_t* marks) {
    return uint32_t(_mm256_movemask_epi8(_mm256_slli_epi16(Load(marks), kRepairToTopBit)));
}

// Bit k set where marks[k] has MARK_REPAIR, k < 8.
uint32_t RepairBits8(const uint8_t* marks) {
    int64_t word;
    std::memcpy(&word, marks, sizeof word);
    return uint32_t(_mm_movemask_epi8(_mm_slli_epi16(_mm_cvtsi64_si128(word), kRepairToTopBit))) &
           0xFF;
}

// All ones in the four bytes of macropixel k where bit k of `bits` (< 256) is
// set.
__m256i SelectedBytes(uint32_t bits) {
    const __m256i spread = _mm256_set1_epi8(char(bits));
    const __m256i bit_of_byte =
        _mm256_setr_epi8(1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 32, 32, 32,
                         32, 64, 64, 64, 64, -128, -128, -128, -128);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit_of_byte), bit_of_byte);
}

// floor((a + b) / 2) per byte: the rounding-up average less the odd bit.
__m256i FloorAverage(__m256i a, __m256i b) {
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                           _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

// Eight macropixels, those of `bits` blended; dest is 32-byte aligned.
void BlendGroup(const uint8_t* source, ptrdiff_t stride, uint32_t bits, uint8_t* dest) {
    const __m256i here = Load(source);
    if (bits == 0) {
        StoreAligned(dest, here);
        return;
    }
    // (a + 2b + c) >> 2 == floor((floor((a + c) / 2) + b) / 2), all in bytes.
    const __m256i outer = FloorAverage(Load(source - stride), Load(source + stride));
    const __m256i blend = FloorAverage(outer, here);
    StoreAligned(dest, bits == 0xFF ? blend : _mm256_blendv_epi8(here, blend, SelectedBytes(bits)));
}

// All ones in the four bytes of each macropixel whose mark has MARK_REPAIR, of
// the eight marks at `marks`.
__m256i SelectedBytesOf(const uint8_t* marks) {
    int64_t word;
    std::memcpy(&word, marks, sizeof word);
    const __m256i spread = _mm256_shuffle_epi8(
        _mm256_set1_epi64x(word), _mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                                   4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7));
    const __m256i bit = _mm256_set1_epi8(MARK_REPAIR);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// Eight macropixels of check-mode output; dest is 32-byte aligned. Every
// vector is written, so the marks are not tested first.
void PaintGroup(const uint8_t* source, const uint8_t* marks, uint8_t* dest) {
    const __m256i chroma_bytes = _mm256_set1_epi16(int16_t(0xFF00));  // U and V of each macropixel
    const __m256i neutral = _mm256_set1_epi8(char(kNeutralChroma));
    const __m256i selected_extra = _mm256_set1_epi8(char(kSelectedChroma - kNeutralChroma));
    const __m256i chroma =
        _mm256_or_si256(neutral, _mm256_and_si256(SelectedBytesOf(marks), selected_extra));
    StoreAligned(dest, _mm256_blendv_epi8(Load(source), chroma, chroma_bytes));
}

// Macropixels before dest's first 32-byte boundary, which the reference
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
        const uint32_t bits = RepairBits32(marks + m);
        const uint8_t* in = source + 4 * ptrdiff_t{m};
        uint8_t* out = dest + 4 * ptrdiff_t{m};
        if (bits == 0) {
            for (int32_t g = 0; g < kRun; g += kGroup)
                StoreAligned(out + 4 * g, Load(in + 4 * g));
            continue;
        }
        for (int32_t g = 0; g < kRun; g += kGroup)
            BlendGroup(in + 4 * g, stride, (bits >> g) & 0xFF, out + 4 * g);
    }
    for (; m + kGroup <= count; m += kGroup)
        BlendGroup(source + 4 * ptrdiff_t{m}, stride, RepairBits8(marks + m),
                   dest + 4 * ptrdiff_t{m});
    if (m < count)
        BlendRow_c(source + 4 * ptrdiff_t{m}, stride, marks + m, count - m,
                   dest + 4 * ptrdiff_t{m});
}

void PaintRow(const uint8_t* source, const uint8_t* marks, int32_t count, uint8_t* dest) {
    int32_t m = HeadMacropixels(dest, count);
    if (m > 0) PaintRow_c(source, marks, m, dest);
    for (; m + kGroup <= count; m += kGroup)
        PaintGroup(source + 4 * ptrdiff_t{m}, marks + m, dest + 4 * ptrdiff_t{m});
    if (m < count)
        PaintRow_c(source + 4 * ptrdiff_t{m}, marks + m, count - m, dest + 4 * ptrdiff_t{m});
}

}  // namespace kestrova::avx2

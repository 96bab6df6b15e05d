// The selection stages over row operations that test 32 mark bytes at a time.
#include <immintrin.h>

#include "markmap/selection.h"

namespace kestrova::avx2 {

namespace {

constexpr int32_t kLanes = 32;
constexpr uint32_t kAllLanes = 0xFFFFFFFFu;  // one bit per byte of a vector

__m256i Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

uint32_t Bits(__m256i mask) {
    return uint32_t(_mm256_movemask_epi8(mask));
}

// One bit per byte of the 32 at p: equal to `value`, or having `bit`.
uint32_t EqualBits(const uint8_t* p, __m256i value) {
    return Bits(_mm256_cmpeq_epi8(Load(p), value));
}
uint32_t BitBits(const uint8_t* p, __m256i bit) {
    return Bits(_mm256_cmpeq_epi8(_mm256_and_si256(Load(p), bit), bit));
}

// The first x in [from, end) whose bit in bits_at(block start) is set.
template <class BitsAt>
int32_t FindFirst(int32_t from, int32_t end, BitsAt bits_at) {
    for (int32_t x = from; x < end; x += kLanes) {
        if (const uint32_t bits = bits_at(x)) {
            const int32_t found = x + __builtin_ctz(bits);
            return found < end ? found : end;
        }
    }
    return end;
}

struct Ops {
    static int32_t FindEqual(const uint8_t* row, int32_t from, int32_t end, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(char(value));
        return FindFirst(from, end, [&](int32_t x) { return EqualBits(row + x, v); });
    }
    static int32_t FindNotEqual(const uint8_t* row, int32_t from, int32_t end, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(char(value));
        return FindFirst(from, end, [&](int32_t x) { return EqualBits(row + x, v) ^ kAllLanes; });
    }
    static int32_t FindLastNotEqual(const uint8_t* row, int32_t before, uint8_t value) {
        const __m256i v = _mm256_set1_epi8(char(value));
        for (int32_t x = before; x > 0; x -= kLanes) {
            // Bytes x - 32 .. x - 1; those before the row's start do not count.
            uint32_t bits = EqualBits(row + x - kLanes, v) ^ kAllLanes;
            if (x < kLanes) bits &= ~0u << (kLanes - x);
            if (bits) return x - kLanes + 31 - __builtin_clz(bits);
        }
        return -1;
    }
    static int32_t FindBit(const uint8_t* row, int32_t from, int32_t end, uint8_t bit) {
        const __m256i b = _mm256_set1_epi8(char(bit));
        return FindFirst(from, end, [&](int32_t x) { return BitBits(row + x, b); });
    }
    static int32_t FindNoBit(const uint8_t* row, int32_t from, int32_t end, uint8_t bit) {
        const __m256i b = _mm256_set1_epi8(char(bit));
        return FindFirst(from, end, [&](int32_t x) { return BitBits(row + x, b) ^ kAllLanes; });
    }
    static int32_t FindSupported(const uint8_t* row, ptrdiff_t stride, int32_t from, int32_t end) {
        const __m256i region = _mm256_set1_epi8(MARK_REGION);
        const __m256i repair = _mm256_set1_epi8(MARK_REPAIR);
        return FindFirst(from, end, [&](int32_t x) {
            const uint8_t* p = row + x;
            const __m256i all =
                _mm256_and_si256(_mm256_and_si256(Load(p - stride), Load(p)),
                                 _mm256_and_si256(Load(p + stride), Load(p + 2 * stride)));
            return Bits(_mm256_cmpeq_epi8(_mm256_and_si256(all, region), region)) &
                   (BitBits(p, repair) ^ kAllLanes);
        });
    }
    // Whole vectors up to the row's padding, whose zeros stay zeros.
    static void Promote(uint8_t* row, int32_t count, uint8_t bit, uint8_t value) {
        const __m256i b = _mm256_set1_epi8(char(bit));
        const __m256i v = _mm256_set1_epi8(char(value));
        for (int32_t x = 0; x < count; x += kLanes) {
            const __m256i bytes = Load(row + x);
            const __m256i has = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, b), b);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                                _mm256_blendv_epi8(bytes, v, has));
        }
    }
};

}  // namespace

SelectionKernels SelectionTable() {
    return Selection<Ops>::Table();
}

}  // namespace kestrova::avx2

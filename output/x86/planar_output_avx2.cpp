// Planar output rows, a step of 32 macropixels of 8-bit samples (64 luma
// bytes and 32 of each chroma plane, two vectors and one) or of sixteen of
// words (two luma vectors, one of each chroma plane). A blend step whose
// marks select nothing is a plain copy. The changed macropixels are summed as they
// are found, by psadbw over their all-ones bytes. A row's last step overlaps
// the one before it where the row is not a whole number of steps: its stores
// write again what they wrote, as no output overlaps an input, and the
// macropixels already counted are left out of the count. Rows of fewer than
// a step go to the reference.
#include <immintrin.h>

#include <cstdint>

#include "markmap/marks.h"
#include "output/planar_output.h"

namespace kestrova::avx2 {

namespace {

__m256i Load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

__m128i Load128(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

void Store(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// 64-bit quarters 0 2 1 3: undoes an in-lane pack, and makes one.
__m256i Quarters0213(__m256i v) {
    return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));
}

// All ones in byte k where marks[k] has MARK_REPAIR, k < 32 or k < 16.
__m256i SelectedBytes(const uint8_t* marks) {
    const __m256i repair = _mm256_set1_epi8(char(MARK_REPAIR));
    return _mm256_cmpeq_epi8(_mm256_and_si256(Load(marks), repair), repair);
}
__m128i SelectedBytes128(const uint8_t* marks) {
    const __m128i repair = _mm_set1_epi8(char(MARK_REPAIR));
    return _mm_cmpeq_epi8(_mm_and_si128(Load128(marks), repair), repair);
}

// Zeros, then all ones: a vector loaded from kRamp + fresh has its last
// `fresh` bytes set (1 .. 32), a 128-bit one from kRamp + 16 + fresh (1 ..
// 16).
constexpr uint8_t kRamp[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// (a + 2b + c) >> 2 == floor((floor((a + c) / 2) + b) / 2), each floor
// average the rounding-up one less the odd bit; bytes or words.
__m256i Blend8(__m256i above, __m256i at, __m256i below) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i outer = _mm256_sub_epi8(_mm256_avg_epu8(above, below),
                                          _mm256_and_si256(_mm256_xor_si256(above, below), one));
    return _mm256_sub_epi8(_mm256_avg_epu8(outer, at),
                           _mm256_and_si256(_mm256_xor_si256(outer, at), one));
}
__m256i Blend16(__m256i above, __m256i at, __m256i below) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i outer = _mm256_sub_epi16(_mm256_avg_epu16(above, below),
                                           _mm256_and_si256(_mm256_xor_si256(above, below), one));
    return _mm256_sub_epi16(_mm256_avg_epu16(outer, at),
                            _mm256_and_si256(_mm256_xor_si256(outer, at), one));
}

// The macropixels of a step, and how its marks are tested and its changes
// counted.
template <class Sample>
struct Step;

template <>
struct Step<uint8_t> {
    static constexpr int32_t kMacropixels = 32;

    static __m256i Selected(const uint8_t* marks) { return SelectedBytes(marks); }
    static bool None(__m256i selected) { return _mm256_testz_si256(selected, selected); }

    // Blends the macropixels of `selected` of m .. m + 31; returns all ones
    // in byte k where macropixel m + k changed.
    [[gnu::always_inline]] static __m256i Blend(const PlanarSourceRows<uint8_t>& rows,
                                                __m256i selected, int32_t m,
                                                const PlanarDestRow<uint8_t>& dest) {
        const auto blend = [&](const uint8_t* above, const uint8_t* at, const uint8_t* below) {
            return Blend8(Load(above), Load(at), Load(below));
        };
        const ptrdiff_t l = 2 * ptrdiff_t{m};
        const __m256i luma0 = Load(rows.at.luma + l), luma1 = Load(rows.at.luma + l + 32);
        const __m256i u = Load(rows.at.u + m), v = Load(rows.at.v + m);
        const __m256i blend0 = blend(rows.above.luma + l, rows.at.luma + l, rows.below.luma + l);
        const __m256i blend1 =
            blend(rows.above.luma + l + 32, rows.at.luma + l + 32, rows.below.luma + l + 32);
        const __m256i blend_u = blend(rows.above.u + m, rows.at.u + m, rows.below.u + m);
        const __m256i blend_v = blend(rows.above.v + m, rows.at.v + m, rows.below.v + m);
        // A macropixel's two luma bytes are one word; the in-lane interleave
        // and pack take and leave the macropixels in the quarters 0 2 1 3.
        const __m256i luma_same = Quarters0213(_mm256_packs_epi16(
            _mm256_cmpeq_epi16(blend0, luma0), _mm256_cmpeq_epi16(blend1, luma1)));
        const __m256i same = _mm256_and_si256(
            luma_same,
            _mm256_and_si256(_mm256_cmpeq_epi8(blend_u, u), _mm256_cmpeq_epi8(blend_v, v)));
        const __m256i spread = Quarters0213(selected);
        Store(dest.luma + l,
              _mm256_blendv_epi8(luma0, blend0, _mm256_unpacklo_epi8(spread, spread)));
        Store(dest.luma + l + 32,
              _mm256_blendv_epi8(luma1, blend1, _mm256_unpackhi_epi8(spread, spread)));
        Store(dest.u + m, _mm256_blendv_epi8(u, blend_u, selected));
        Store(dest.v + m, _mm256_blendv_epi8(v, blend_v, selected));
        return _mm256_andnot_si256(same, selected);
    }

    // All ones in the bytes of the last `fresh` macropixels.
    // Check-mode output of m .. m + 31; returns all ones in byte k where
    // macropixel m + k changed.
    [[gnu::always_inline]] static __m256i Paint(const PlanarRow<uint8_t>& at, __m256i selected,
                                                int32_t m, __m256i neutral, __m256i painted,
                                                const PlanarDestRow<uint8_t>& dest) {
        const ptrdiff_t l = 2 * ptrdiff_t{m};
        Store(dest.luma + l, Load(at.luma + l));
        Store(dest.luma + l + 32, Load(at.luma + l + 32));
        const __m256i chroma = _mm256_blendv_epi8(neutral, painted, selected);
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi8(Load(at.u + m), chroma),
                                              _mm256_cmpeq_epi8(Load(at.v + m), chroma));
        Store(dest.u + m, chroma);
        Store(dest.v + m, chroma);
        return _mm256_xor_si256(same, _mm256_set1_epi8(-1));
    }

    static __m256i Spread(uint8_t value) { return _mm256_set1_epi8(char(value)); }

    // All ones in the bytes of the last `fresh` macropixels.
    static __m256i Counted(int32_t fresh) { return Load(kRamp + fresh); }
};

// Words: sixteen macropixels, their marks in a 128-bit vector; a chroma
// vector's words and the 32-bit elements of two luma vectors (a
// macropixel's two words each) are one macropixel each.
template <>
struct Step<uint16_t> {
    static constexpr int32_t kMacropixels = 16;

    static __m128i Selected(const uint8_t* marks) { return SelectedBytes128(marks); }
    static bool None(__m128i selected) { return _mm_movemask_epi8(selected) == 0; }

    // Returns all ones in word k where macropixel m + k changed.
    [[gnu::always_inline]] static __m256i Blend(const PlanarSourceRows<uint16_t>& rows,
                                                __m128i selected, int32_t m,
                                                const PlanarDestRow<uint16_t>& dest) {
        const __m256i selected_words = _mm256_cvtepi8_epi16(selected);
        const __m256i selected_luma[2] = {_mm256_cvtepi8_epi32(selected),
                                          _mm256_cvtepi8_epi32(_mm_srli_si128(selected, 8))};
        const ptrdiff_t l = 2 * ptrdiff_t{m};
        __m256i luma_same[2];
        for (int k = 0; k < 2; ++k) {
            const ptrdiff_t at = l + 16 * k;
            const __m256i luma = Load(rows.at.luma + at);
            const __m256i blend =
                Blend16(Load(rows.above.luma + at), luma, Load(rows.below.luma + at));
            luma_same[k] = _mm256_cmpeq_epi32(blend, luma);
            Store(dest.luma + at, _mm256_blendv_epi8(luma, blend, selected_luma[k]));
        }
        const __m256i u = Load(rows.at.u + m), v = Load(rows.at.v + m);
        const __m256i blend_u = Blend16(Load(rows.above.u + m), u, Load(rows.below.u + m));
        const __m256i blend_v = Blend16(Load(rows.above.v + m), v, Load(rows.below.v + m));
        Store(dest.u + m, _mm256_blendv_epi8(u, blend_u, selected_words));
        Store(dest.v + m, _mm256_blendv_epi8(v, blend_v, selected_words));
        const __m256i same = _mm256_and_si256(
            Quarters0213(_mm256_packs_epi32(luma_same[0], luma_same[1])),
            _mm256_and_si256(_mm256_cmpeq_epi16(blend_u, u), _mm256_cmpeq_epi16(blend_v, v)));
        return _mm256_andnot_si256(same, selected_words);
    }

    [[gnu::always_inline]] static __m256i Paint(const PlanarRow<uint16_t>& at, __m128i selected,
                                                int32_t m, __m256i neutral, __m256i painted,
                                                const PlanarDestRow<uint16_t>& dest) {
        const ptrdiff_t l = 2 * ptrdiff_t{m};
        Store(dest.luma + l, Load(at.luma + l));
        Store(dest.luma + l + 16, Load(at.luma + l + 16));
        const __m256i chroma = _mm256_blendv_epi8(neutral, painted, _mm256_cvtepi8_epi16(selected));
        const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi16(Load(at.u + m), chroma),
                                              _mm256_cmpeq_epi16(Load(at.v + m), chroma));
        Store(dest.u + m, chroma);
        Store(dest.v + m, chroma);
        return _mm256_xor_si256(same, _mm256_set1_epi8(-1));
    }

    static __m256i Spread(uint16_t value) { return _mm256_set1_epi16(int16_t(value)); }

    static __m256i Counted(int32_t fresh) {
        return _mm256_cvtepi8_epi16(Load128(kRamp + 16 + fresh));
    }
};

template <class Sample>
void CopyStep(const PlanarRow<Sample>& at, int32_t m, const PlanarDestRow<Sample>& dest) {
    constexpr int32_t kMacropixels = Step<Sample>::kMacropixels;
    constexpr int32_t kPerVector = 32 / sizeof(Sample);
    for (int32_t i = 0; i < 2 * kMacropixels; i += kPerVector)
        Store(dest.luma + 2 * m + i, Load(at.luma + 2 * m + i));
    for (int32_t i = 0; i < kMacropixels; i += kPerVector) {
        Store(dest.u + m + i, Load(at.u + m + i));
        Store(dest.v + m + i, Load(at.v + m + i));
    }
}

// The sum of step(m) over the steps of a row of at least one step, each
// all ones in the bytes of its changed macropixels.
template <class Sample, class StepFn>
int32_t SumChanged(int32_t count, StepFn step) {
    using Kind = Step<Sample>;
    constexpr int32_t kMacropixels = Kind::kMacropixels;
    // 255 for each changed macropixel's byte (8-bit) or each of its word's two.
    __m256i sums = _mm256_setzero_si256();
    const auto add = [&](__m256i changed) {
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(changed, _mm256_setzero_si256()));
    };
    int32_t m = 0;
    for (; m + kMacropixels <= count; m += kMacropixels)
        add(step(m));
    if (m < count) add(_mm256_and_si256(step(count - kMacropixels), Kind::Counted(count - m)));
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const uint64_t total = uint64_t(_mm_cvtsi128_si64(halves)) +
                           uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
    return int32_t(total / (255 * sizeof(Sample)));
}

// The rows are copies, whose addresses nothing stores through, so that the
// stores to the planes (8-bit ones may alias anything) do not make the
// compiler load their pointers again for every vector.
template <class Sample>
int32_t BlendRow(const PlanarSourceRows<Sample> rows, const uint8_t* marks, int32_t count,
                 const PlanarDestRow<Sample> dest) {
    using Kind = Step<Sample>;
    return SumChanged<Sample>(count, [&](int32_t m) {
        const auto selected = Kind::Selected(marks + m);
        if (!Kind::None(selected)) return Kind::Blend(rows, selected, m, dest);
        CopyStep(rows.at, m, dest);
        return _mm256_setzero_si256();
    });
}

template <class Sample>
int32_t PaintRow(const PlanarRow<Sample> at, const uint8_t* marks, int32_t count, Sample neutral,
                 Sample selected, const PlanarDestRow<Sample> dest) {
    using Kind = Step<Sample>;
    const __m256i neutral_chroma = Kind::Spread(neutral), painted_chroma = Kind::Spread(selected);
    return SumChanged<Sample>(count, [&](int32_t m) {
        return Kind::Paint(at, Kind::Selected(marks + m), m, neutral_chroma, painted_chroma, dest);
    });
}

}  // namespace

int32_t BlendPlanarRow8(const PlanarSourceRows<uint8_t>& rows, const uint8_t* marks, int32_t count,
                        const PlanarDestRow<uint8_t>& dest) {
    if (count < Step<uint8_t>::kMacropixels) return BlendPlanarRow8_c(rows, marks, count, dest);
    return BlendRow(rows, marks, count, dest);
}

int32_t BlendPlanarRow16(const PlanarSourceRows<uint16_t>& rows, const uint8_t* marks,
                         int32_t count, const PlanarDestRow<uint16_t>& dest) {
    if (count < Step<uint16_t>::kMacropixels) return BlendPlanarRow16_c(rows, marks, count, dest);
    return BlendRow(rows, marks, count, dest);
}

int32_t PaintPlanarRow8(const PlanarRow<uint8_t>& at, const uint8_t* marks, int32_t count,
                        uint8_t neutral, uint8_t selected, const PlanarDestRow<uint8_t>& dest) {
    if (count < Step<uint8_t>::kMacropixels)
        return PaintPlanarRow8_c(at, marks, count, neutral, selected, dest);
    return PaintRow(at, marks, count, neutral, selected, dest);
}

int32_t PaintPlanarRow16(const PlanarRow<uint16_t>& at, const uint8_t* marks, int32_t count,
                         uint16_t neutral, uint16_t selected, const PlanarDestRow<uint16_t>& dest) {
    if (count < Step<uint16_t>::kMacropixels)
        return PaintPlanarRow16_c(at, marks, count, neutral, selected, dest);
    return PaintRow(at, marks, count, neutral, selected, dest);
}

}  // namespace kestrova::avx2

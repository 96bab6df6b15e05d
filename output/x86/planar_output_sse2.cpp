// Planar output rows, sixteen macropixels a step: 32 luma samples and
// sixteen of each chroma plane, in two vectors and one (8-bit) or four and
// two (16-bit). A blend step whose marks select nothing is a plain copy. The
// changed macropixels are summed as they are found, by psadbw over their
// all-ones bytes. A row's last step overlaps the one before it where the row
// is not a whole number of steps: its stores write again what they wrote,
// as no output overlaps an input, and the macropixels already counted are
// left out of the count. Rows of fewer than a step go to the reference.
#include <emmintrin.h>

#include <cstdint>

#include "markmap/marks.h"
#include "output/planar_output.h"

namespace kestrova::sse2 {

namespace {

constexpr int32_t kStep = 16;  // macropixels per step

__m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// All ones in byte k where marks[k] has MARK_REPAIR, k < 16.
__m128i SelectedBytes(const uint8_t* marks) {
    const __m128i repair = _mm_set1_epi8(char(MARK_REPAIR));
    return _mm_cmpeq_epi8(_mm_and_si128(Load(marks), repair), repair);
}

// All ones in the last `fresh` (1 .. 16) bytes.
__m128i LastBytes(int32_t fresh) {
    static constexpr uint8_t kRamp[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return Load(kRamp + fresh);
}

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// (a + 2b + c) >> 2 == floor((floor((a + c) / 2) + b) / 2), each floor
// average the rounding-up one less the odd bit; bytes or words.
__m128i Blend8(__m128i above, __m128i at, __m128i below) {
    const __m128i one = _mm_set1_epi8(1);
    const __m128i outer =
        _mm_sub_epi8(_mm_avg_epu8(above, below), _mm_and_si128(_mm_xor_si128(above, below), one));
    return _mm_sub_epi8(_mm_avg_epu8(outer, at), _mm_and_si128(_mm_xor_si128(outer, at), one));
}
__m128i Blend16(__m128i above, __m128i at, __m128i below) {
    const __m128i one = _mm_set1_epi16(1);
    const __m128i outer =
        _mm_sub_epi16(_mm_avg_epu16(above, below), _mm_and_si128(_mm_xor_si128(above, below), one));
    return _mm_sub_epi16(_mm_avg_epu16(outer, at), _mm_and_si128(_mm_xor_si128(outer, at), one));
}

template <class Sample>
void CopyStep(const PlanarRow<Sample>& at, int32_t m, const PlanarDestRow<Sample>& dest) {
    constexpr int32_t kPerVector = 16 / sizeof(Sample);
    for (int32_t i = 0; i < 2 * kStep; i += kPerVector)
        Store(dest.luma + 2 * m + i, Load(at.luma + 2 * m + i));
    for (int32_t i = 0; i < kStep; i += kPerVector) {
        Store(dest.u + m + i, Load(at.u + m + i));
        Store(dest.v + m + i, Load(at.v + m + i));
    }
}

// Macropixels m .. m + 15 of an 8-bit row, those of `selected` blended.
// Returns all ones in byte k where macropixel m + k changed.
[[gnu::always_inline]] inline __m128i BlendStep(const PlanarSourceRows<uint8_t>& rows,
                                                __m128i selected, int32_t m,
                                                const PlanarDestRow<uint8_t>& dest) {
    const auto blend = [&](const uint8_t* above, const uint8_t* at, const uint8_t* below) {
        return Blend8(Load(above), Load(at), Load(below));
    };
    const ptrdiff_t l = 2 * ptrdiff_t{m};
    const __m128i luma0 = Load(rows.at.luma + l), luma1 = Load(rows.at.luma + l + 16);
    const __m128i u = Load(rows.at.u + m), v = Load(rows.at.v + m);
    const __m128i blend0 = blend(rows.above.luma + l, rows.at.luma + l, rows.below.luma + l);
    const __m128i blend1 =
        blend(rows.above.luma + l + 16, rows.at.luma + l + 16, rows.below.luma + l + 16);
    const __m128i blend_u = blend(rows.above.u + m, rows.at.u + m, rows.below.u + m);
    const __m128i blend_v = blend(rows.above.v + m, rows.at.v + m, rows.below.v + m);
    // A macropixel's two luma bytes are one word.
    const __m128i same = _mm_and_si128(
        _mm_packs_epi16(_mm_cmpeq_epi16(blend0, luma0), _mm_cmpeq_epi16(blend1, luma1)),
        _mm_and_si128(_mm_cmpeq_epi8(blend_u, u), _mm_cmpeq_epi8(blend_v, v)));
    Store(dest.luma + l, Select(_mm_unpacklo_epi8(selected, selected), blend0, luma0));
    Store(dest.luma + l + 16, Select(_mm_unpackhi_epi8(selected, selected), blend1, luma1));
    Store(dest.u + m, Select(selected, blend_u, u));
    Store(dest.v + m, Select(selected, blend_v, v));
    return _mm_andnot_si128(same, selected);
}

// The same on a row of words: eight macropixels a chroma vector, four a
// luma one, whose two words of a macropixel are one 32-bit element.
[[gnu::always_inline]] inline __m128i BlendStep(const PlanarSourceRows<uint16_t>& rows,
                                                __m128i selected, int32_t m,
                                                const PlanarDestRow<uint16_t>& dest) {
    const __m128i selected_words[2] = {_mm_unpacklo_epi8(selected, selected),
                                       _mm_unpackhi_epi8(selected, selected)};
    __m128i changed_words[2];
    for (int half = 0; half < 2; ++half) {
        const int32_t c = m + 8 * half;  // the half's first macropixel
        const ptrdiff_t l = 2 * ptrdiff_t{c};
        __m128i luma_same[2];
        for (int k = 0; k < 2; ++k) {
            const ptrdiff_t at = l + 8 * k;
            const __m128i luma = Load(rows.at.luma + at);
            const __m128i blend =
                Blend16(Load(rows.above.luma + at), luma, Load(rows.below.luma + at));
            luma_same[k] = _mm_cmpeq_epi32(blend, luma);
            const __m128i mask =
                k == 0 ? _mm_unpacklo_epi16(selected_words[half], selected_words[half])
                       : _mm_unpackhi_epi16(selected_words[half], selected_words[half]);
            Store(dest.luma + at, Select(mask, blend, luma));
        }
        const __m128i u = Load(rows.at.u + c), v = Load(rows.at.v + c);
        const __m128i blend_u = Blend16(Load(rows.above.u + c), u, Load(rows.below.u + c));
        const __m128i blend_v = Blend16(Load(rows.above.v + c), v, Load(rows.below.v + c));
        Store(dest.u + c, Select(selected_words[half], blend_u, u));
        Store(dest.v + c, Select(selected_words[half], blend_v, v));
        const __m128i same =
            _mm_and_si128(_mm_packs_epi32(luma_same[0], luma_same[1]),
                          _mm_and_si128(_mm_cmpeq_epi16(blend_u, u), _mm_cmpeq_epi16(blend_v, v)));
        changed_words[half] = _mm_andnot_si128(same, selected_words[half]);
    }
    return _mm_packs_epi16(changed_words[0], changed_words[1]);
}

// Macropixels m .. m + 15 of check-mode output. Returns all ones in byte k
// where macropixel m + k changed.
[[gnu::always_inline]] inline __m128i PaintStep(const PlanarRow<uint8_t>& at, __m128i selected,
                                                int32_t m, __m128i neutral, __m128i painted,
                                                const PlanarDestRow<uint8_t>& dest) {
    const ptrdiff_t l = 2 * ptrdiff_t{m};
    Store(dest.luma + l, Load(at.luma + l));
    Store(dest.luma + l + 16, Load(at.luma + l + 16));
    const __m128i chroma = Select(selected, painted, neutral);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(Load(at.u + m), chroma),
                                       _mm_cmpeq_epi8(Load(at.v + m), chroma));
    Store(dest.u + m, chroma);
    Store(dest.v + m, chroma);
    return _mm_xor_si128(same, _mm_set1_epi8(-1));
}

[[gnu::always_inline]] inline __m128i PaintStep(const PlanarRow<uint16_t>& at, __m128i selected,
                                                int32_t m, __m128i neutral, __m128i painted,
                                                const PlanarDestRow<uint16_t>& dest) {
    const ptrdiff_t l = 2 * ptrdiff_t{m};
    for (int k = 0; k < 32; k += 8)
        Store(dest.luma + l + k, Load(at.luma + l + k));
    __m128i same[2];
    for (int half = 0; half < 2; ++half) {
        const int32_t c = m + 8 * half;  // the half's first macropixel
        const __m128i chosen = half == 0 ? _mm_unpacklo_epi8(selected, selected)
                                         : _mm_unpackhi_epi8(selected, selected);
        const __m128i chroma = Select(chosen, painted, neutral);
        same[half] = _mm_and_si128(_mm_cmpeq_epi16(Load(at.u + c), chroma),
                                   _mm_cmpeq_epi16(Load(at.v + c), chroma));
        Store(dest.u + c, chroma);
        Store(dest.v + c, chroma);
    }
    return _mm_xor_si128(_mm_packs_epi16(same[0], same[1]), _mm_set1_epi8(-1));
}

// The sum of step(m) over the steps of a row of at least one step, each
// all ones in the bytes of its changed macropixels.
template <class StepFn>
int32_t SumChanged(int32_t count, StepFn step) {
    __m128i sums = _mm_setzero_si128();  // 255 for each changed macropixel
    const auto add = [&](__m128i changed) {
        sums = _mm_add_epi64(sums, _mm_sad_epu8(changed, _mm_setzero_si128()));
    };
    int32_t m = 0;
    for (; m + kStep <= count; m += kStep)
        add(step(m));
    if (m < count) add(_mm_and_si128(step(count - kStep), LastBytes(count - m)));
    const uint64_t total = uint64_t(_mm_cvtsi128_si64(sums)) +
                           uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    return int32_t(total / 255);
}

// The rows are copies, whose addresses nothing stores through, so that the
// stores to the planes (8-bit ones may alias anything) do not make the
// compiler load their pointers again for every vector.
template <class Sample>
int32_t BlendRow(const PlanarSourceRows<Sample> rows, const uint8_t* marks, int32_t count,
                 const PlanarDestRow<Sample> dest) {
    return SumChanged(count, [&](int32_t m) {
        const __m128i selected = SelectedBytes(marks + m);
        if (_mm_movemask_epi8(selected) != 0) return BlendStep(rows, selected, m, dest);
        CopyStep(rows.at, m, dest);
        return _mm_setzero_si128();
    });
}

template <class Sample>
int32_t PaintRow(const PlanarRow<Sample> at, const uint8_t* marks, int32_t count, Sample neutral,
                 Sample selected, const PlanarDestRow<Sample> dest) {
    const auto spread = [](Sample value) {
        if constexpr (sizeof(Sample) == 1)
            return _mm_set1_epi8(char(value));
        else
            return _mm_set1_epi16(int16_t(value));
    };
    const __m128i neutral_chroma = spread(neutral), painted_chroma = spread(selected);
    return SumChanged(count, [&](int32_t m) {
        return PaintStep(at, SelectedBytes(marks + m), m, neutral_chroma, painted_chroma, dest);
    });
}

}  // namespace

int32_t BlendPlanarRow8(const PlanarSourceRows<uint8_t>& rows, const uint8_t* marks, int32_t count,
                        const PlanarDestRow<uint8_t>& dest) {
    if (count < kStep) return BlendPlanarRow8_c(rows, marks, count, dest);
    return BlendRow(rows, marks, count, dest);
}

int32_t BlendPlanarRow16(const PlanarSourceRows<uint16_t>& rows, const uint8_t* marks,
                         int32_t count, const PlanarDestRow<uint16_t>& dest) {
    if (count < kStep) return BlendPlanarRow16_c(rows, marks, count, dest);
    return BlendRow(rows, marks, count, dest);
}

int32_t PaintPlanarRow8(const PlanarRow<uint8_t>& at, const uint8_t* marks, int32_t count,
                        uint8_t neutral, uint8_t selected, const PlanarDestRow<uint8_t>& dest) {
    if (count < kStep) return PaintPlanarRow8_c(at, marks, count, neutral, selected, dest);
    return PaintRow(at, marks, count, neutral, selected, dest);
}

int32_t PaintPlanarRow16(const PlanarRow<uint16_t>& at, const uint8_t* marks, int32_t count,
                         uint16_t neutral, uint16_t selected, const PlanarDestRow<uint16_t>& dest) {
    if (count < kStep) return PaintPlanarRow16_c(at, marks, count, neutral, selected, dest);
    return PaintRow(at, marks, count, neutral, selected, dest);
}

}  // namespace kestrova::sse2

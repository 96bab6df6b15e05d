// Planar output rows: the plain references, and the family's table.
#include "output/planar_output.h"

#include "markmap/marks.h"

namespace kestrova {

namespace {

// The sum is taken in 32 bits, as four times 65535 does not fit a 16-bit sample. The shifted
// result is never above the largest input, so the cast loses nothing.
template <class Sample>
Sample Blend(Sample above, Sample at, Sample below) {
    return static_cast<Sample>((int32_t{above} + 2 * int32_t{at} + int32_t{below}) >> 2);
}

// Returns how many macropixels came out different from the source, which can be fewer than were
// selected. dest must not overlap the source rows: a sample is compared after its output is
// written, so in place no difference would ever be found.
template <class Sample>
int32_t BlendPlanarRow(const PlanarSourceRows<Sample>& rows, const uint8_t* marks, int32_t count,
                       const PlanarDestRow<Sample>& dest) {
    int32_t changed = 0;
    for (int32_t m = 0; m < count; ++m) {
        // A macropixel is two luma samples and one each of U and V: number 3 has luma 6 and 7 and
        // chroma 3.
        const Sample* at[4] = {rows.at.luma + 2 * m, rows.at.luma + 2 * m + 1, rows.at.u + m,
                               rows.at.v + m};
        Sample* out[4] = {dest.luma + 2 * m, dest.luma + 2 * m + 1, dest.u + m, dest.v + m};
        // Neighbouring rows are read for selected macropixels only.
        if (!(marks[m] & MARK_REPAIR)) {
            for (int k = 0; k < 4; ++k)
                *out[k] = *at[k];
            continue;
        }
        const Sample* above[4] = {rows.above.luma + 2 * m, rows.above.luma + 2 * m + 1,
                                  rows.above.u + m, rows.above.v + m};
        const Sample* below[4] = {rows.below.luma + 2 * m, rows.below.luma + 2 * m + 1,
                                  rows.below.u + m, rows.below.v + m};
        bool differs = false;
        for (int k = 0; k < 4; ++k) {
            *out[k] = Blend(*above[k], *at[k], *below[k]);
            // A blend can equal its source: 100, 100 and 103 give 403 >> 2, which is 100 again.
            differs |= *out[k] != *at[k];
        }
        // Adds one at most, however many of the four samples differ.
        changed += differs;
    }
    return changed;
}

// Counts by the chroma written, not by the marks: an unselected macropixel counts too if its U or
// V was not already neutral, and a selected one does not if both already had the selected value.
template <class Sample>
int32_t PaintPlanarRow(const PlanarRow<Sample>& at, const uint8_t* marks, int32_t count,
                       Sample neutral, Sample selected, const PlanarDestRow<Sample>& dest) {
    int32_t changed = 0;
    for (int32_t m = 0; m < count; ++m) {
        const Sample chroma = (marks[m] & MARK_REPAIR) ? selected : neutral;
        dest.luma[2 * m] = at.luma[2 * m];
        dest.luma[2 * m + 1] = at.luma[2 * m + 1];
        // Each comparison is 0 or 1, so the bitwise or adds one for a macropixel even where both U
        // and V change.
        changed += (at.u[m] != chroma) | (at.v[m] != chroma);
        dest.u[m] = chroma;
        dest.v[m] = chroma;
    }
    return changed;
}

}  // namespace

// The four functions from here on give the templates the fixed signatures that the kernel table
// holds. The NEON variants also call them for rows shorter than one step of sixteen.
int32_t BlendPlanarRow8_c(const PlanarSourceRows<uint8_t>& rows, const uint8_t* marks,
                          int32_t count, const PlanarDestRow<uint8_t>& dest) {
    return BlendPlanarRow(rows, marks, count, dest);
}

int32_t BlendPlanarRow16_c(const PlanarSourceRows<uint16_t>& rows, const uint8_t* marks,
                           int32_t count, const PlanarDestRow<uint16_t>& dest) {
    return BlendPlanarRow(rows, marks, count, dest);
}

int32_t PaintPlanarRow8_c(const PlanarRow<uint8_t>& at, const uint8_t* marks, int32_t count,
                          uint8_t neutral, uint8_t selected, const PlanarDestRow<uint8_t>& dest) {
    return PaintPlanarRow(at, marks, count, neutral, selected, dest);
}

int32_t PaintPlanarRow16_c(const PlanarRow<uint16_t>& at, const uint8_t* marks, int32_t count,
                           uint16_t neutral, uint16_t selected,
                           const PlanarDestRow<uint16_t>& dest) {
    return PaintPlanarRow(at, marks, count, neutral, selected, dest);
}

// The level is first lowered to one this CPU can run, so the tests below may compare against it
// alone. Where no variant applies, the references stay in the table.
PlanarOutputKernels PlanarOutputKernelsFor(CpuLevel level) {
    level = UsableCpuLevel(level);
    PlanarOutputKernels kernels{BlendPlanarRow8_c, BlendPlanarRow16_c, PaintPlanarRow8_c,
                                PaintPlanarRow16_c};
#if defined(__x86_64__)
    if (level >= CpuLevel::kSse2)
        kernels = {sse2::BlendPlanarRow8, sse2::BlendPlanarRow16, sse2::PaintPlanarRow8,
                   sse2::PaintPlanarRow16};
    // Must follow the SSE2 test: an AVX2 level passes both, and the later assignment replaces the
    // whole table.
    if (level >= CpuLevel::kAvx2)
        kernels = {avx2::BlendPlanarRow8, avx2::BlendPlanarRow16, avx2::PaintPlanarRow8,
                   avx2::PaintPlanarRow16};
#elif defined(__aarch64__)
    if (level >= CpuLevel::kNeon)
        kernels = {neon::BlendPlanarRow8, neon::BlendPlanarRow16, neon::PaintPlanarRow8,
                   neon::PaintPlanarRow16};
#endif
    return kernels;
}

}  // namespace kestrova

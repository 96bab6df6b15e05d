// Comb scores and seeds of rows 0 .. height - 3.
#include "plugin/kestrova_core.h"
#include "plugin/lanes.h"

namespace kestrova {

namespace {

// The comb value of three rows at one macropixel: per lane, a term that
// rewards a middle row lying on one side of both neighbours and takes away
// about 9/64 of the neighbours' squared difference. Lane terms lie in
// -32768 .. 32767, so the value lies in -327680 .. 327670.
int32_t CombValue(const uint8_t* above, const uint8_t* middle, const uint8_t* below) {
    const Lanes r0 = Lanes::Load(above);
    const Lanes r1 = Lanes::Load(middle);
    const Lanes r2 = Lanes::Load(below);

    const Lanes d = SubSaturate(r0, r2);
    const Lanes q = MulWrap(ShiftRight(d, 1), d);  // 0 .. 32640 for byte inputs
    const Lanes t = SubSaturate(r0, r1);
    const Lanes u = SubSaturate(r2, r1);
    const Lanes p = MulWrap(t, u);  // wraps when t * u exceeds 32767
    const Lanes v = AddSaturate(ShiftRight(q, 2), ShiftRight(q, 5));
    const Lanes g = SubSaturate(p, v);

    // Y1 (lane 2) does not count.
    return 6 * int32_t{g.lane[0]} + 2 * int32_t{g.lane[1]} + 2 * int32_t{g.lane[3]};
}

}  // namespace

// The score of row y is f(y) + 2 f(y - 1) + f(y - 2), where f(y) is the comb
// value centred on row y + 1 and f(-1) = f(-2) = 0. Rows are visited top to
// bottom and each f(y) is computed once and added into the rows it reaches:
// when row y is reached, its entry already holds 2 f(y - 1) + f(y - 2).
void KestrovaCore::ComputeScores(const uint8_t* source, ptrdiff_t source_stride, uint8_t* marks) {
    const int32_t scored_rows = height - 2;
    for (int32_t y = 0; y < scored_rows; ++y) {
        const uint8_t* above = source + y * source_stride;
        const uint8_t* middle = above + source_stride;
        const uint8_t* below = middle + source_stride;
        int32_t* scores = score_map.get() + ptrdiff_t{y} * mask_pitch;
        int32_t* scores_next = scores + mask_pitch;
        int32_t* scores_after = scores_next + mask_pitch;
        uint8_t* row_marks = marks + ptrdiff_t{y} * mask_pitch;
        const bool first_row = y == 0;
        const bool has_next = y + 1 < scored_rows;
        const bool has_after = y + 2 < scored_rows;

        for (int32_t m = 0; m < mask_pitch; ++m) {
            const int32_t f = CombValue(above + 4 * m, middle + 4 * m, below + 4 * m);
            const int32_t score = (first_row ? 0 : scores[m]) + f;
            scores[m] = score;
            row_marks[m] = score > pass1_sq ? MARK_SEED : 0;
            if (has_next) scores_next[m] = (first_row ? 0 : scores_next[m]) + 2 * f;
            if (has_after) scores_after[m] = f;
        }
    }
}

}  // namespace kestrova

// Scan-line flood fills over the mark map, queued through the span ring.
#include <cstring>

#include "plugin/kestrova_core.h"

namespace kestrova {

namespace {

// Region growth runs over macropixels scoring strictly above the threshold.
struct ScoreAbove {
    const int32_t* scores;
    int32_t threshold;
    bool operator()(size_t index) const { return scores[index] > threshold; }
};

// Repair spreads over bytes that are region marks and nothing more.
struct RegionMark {
    const uint8_t* marks;
    bool operator()(size_t index) const { return marks[index] == kRegionValue; }
};

}  // namespace

void KestrovaCore::Advance(Span*& position) const {
    if (++position == span_ring.get() + kSpanRingSize) position = span_ring.get();
}

// Queues every maximal run of qualifying macropixels of `row` inside
// x_start .. x_end, left to right. Nothing compares the write position with the
// read position: past 1023 waiting runs the oldest are overwritten.
template <class Qualifies>
void KestrovaCore::PushSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row,
                             Qualifies qualifies) {
    if (x_start > x_end) return;
    const size_t row_base = size_t(row) * size_t(mask_pitch);
    int32_t x = x_start;
    for (;;) {
        while (x < x_end && !qualifies(row_base + x))
            ++x;
        if (!qualifies(row_base + x)) return;
        const int32_t first = x;
        while (x <= x_end && qualifies(row_base + x))
            ++x;
        *ring_write = Span{static_cast<int16_t>(first), static_cast<int16_t>(x - 1),
                           static_cast<int16_t>(row), static_cast<int16_t>(from_row)};
        Advance(ring_write);
        if (x > x_end) return;
    }
}

// Gives `value` to the seed and to everything connected to it, four-way,
// through qualifying macropixels. A run whose first macropixel already carries
// `bit` is dropped whole.
template <class Qualifies>
void KestrovaCore::Fill(int32_t x, int32_t row, uint8_t bit, uint8_t value, Qualifies qualifies) {
    Span* const ring = span_ring.get();
    ring[0] = Span{static_cast<int16_t>(x), static_cast<int16_t>(x), static_cast<int16_t>(row),
                   static_cast<int16_t>(row)};
    ring_read = ring;
    ring_write = ring + 1;

    do {
        const Span run = *ring_read;
        Advance(ring_read);
        const size_t row_base = size_t(run.row) * size_t(mask_pitch);
        uint8_t* const marks = mark_map.get() + row_base;
        if (marks[run.x_first] & bit) continue;

        // The run's own macropixels are not tested again: the seed is marked
        // whatever it scores.
        int32_t right = run.x_last;
        while (right < mask_pitch - 1 && qualifies(row_base + right + 1))
            ++right;
        int32_t left = run.x_first;
        while (left > 0 && qualifies(row_base + left - 1))
            --left;
        std::memset(marks + left, value, size_t(right - left + 1));

        // In the row the run came from, its parent has just covered
        // x_first .. x_last: scan only the parts of the widened run outside it.
        const auto scan = [&](int32_t scan_row) {
            if (run.from_row == scan_row) {
                PushSpans(left, run.x_first - 1, scan_row, run.row, qualifies);
                PushSpans(run.x_last + 1, right, scan_row, run.row, qualifies);
            } else {
                PushSpans(left, right, scan_row, run.row, qualifies);
            }
        };
        if (run.row > 0) scan(run.row - 1);
        if (run.row + 1 < height) scan(run.row + 1);
    } while (ring_read != ring_write);
}

void KestrovaCore::GrowRegion(int32_t x, int32_t row) {
    Fill(x, row, MARK_REGION, kRegionValue, ScoreAbove{score_map.get(), pass2_sq});
}

void KestrovaCore::SpreadRepair(int32_t x, int32_t row) {
    Fill(x, row, MARK_REPAIR, kRepairValue, RegionMark{mark_map.get()});
}

void KestrovaCore::PushScoreSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row) {
    PushSpans(x_start, x_end, row, from_row, ScoreAbove{score_map.get(), pass2_sq});
}

void KestrovaCore::PushRegionSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row) {
    PushSpans(x_start, x_end, row, from_row, RegionMark{mark_map.get()});
}

}  // namespace kestrova

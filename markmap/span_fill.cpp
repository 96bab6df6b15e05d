// Scan-line flood fills over the mark map, queued through the span ring.
#include <cstring>

#include "markmap/markmap.h"

namespace kestrova {

namespace {

// Region growth runs over macropixels scoring strictly above pass2_sq.
struct Grows {
    const uint8_t* grow;
    bool operator()(int32_t x) const { return grow[x] != 0; }
};

// Repair spreads over bytes that are region marks and nothing more.
struct RegionMark {
    const uint8_t* marks;
    bool operator()(int32_t x) const { return marks[x] == kRegionValue; }
};

}  // namespace

void MarkMap::Advance(Span*& position) const {
    if (++position == span_ring_.get() + kSpanRingSize) position = span_ring_.get();
}

// Queues every maximal run of qualifying macropixels of `row` inside
// x_start .. x_end, left to right. Nothing compares the write position with the
// read position: past 1023 waiting runs the oldest are overwritten.
template <class Qualifies>
void MarkMap::PushSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row,
                        Qualifies qualifies) {
    if (x_start > x_end) return;
    int32_t x = x_start;
    for (;;) {
        while (x < x_end && !qualifies(x))
            ++x;
        if (!qualifies(x)) return;
        const int32_t first = x;
        while (x <= x_end && qualifies(x))
            ++x;
        *ring_write_ = Span{static_cast<int16_t>(first), static_cast<int16_t>(x - 1),
                            static_cast<int16_t>(row), static_cast<int16_t>(from_row)};
        Advance(ring_write_);
        if (x > x_end) return;
    }
}

// Gives `value` to the seed and to everything connected to it, four-way,
// through qualifying macropixels. A run whose first macropixel already carries
// `bit` is dropped whole. `qualifies(row)` is the test for the macropixels of
// one row.
template <class Qualifies>
void MarkMap::Fill(int32_t x, int32_t row, uint8_t bit, uint8_t value, Qualifies qualifies) {
    Span* const ring = span_ring_.get();
    ring[0] = Span{static_cast<int16_t>(x), static_cast<int16_t>(x), static_cast<int16_t>(row),
                   static_cast<int16_t>(row)};
    ring_read_ = ring;
    ring_write_ = ring + 1;
    const int32_t last = setup_.mask_pitch - 1;

    do {
        const Span run = *ring_read_;
        Advance(ring_read_);
        uint8_t* const row_marks = marks(run.row);
        if (row_marks[run.x_first] & bit) continue;

        // The run's own macropixels are not tested again: the seed is marked
        // whatever it scores.
        const auto in_row = qualifies(run.row);
        int32_t right = run.x_last;
        while (right < last && in_row(right + 1))
            ++right;
        int32_t left = run.x_first;
        while (left > 0 && in_row(left - 1))
            --left;
        std::memset(row_marks + left, value, size_t(right - left + 1));

        // In the row the run came from, its parent has just covered
        // x_first .. x_last: scan only the parts of the widened run outside it.
        const auto scan = [&](int32_t scan_row) {
            const auto scanned = qualifies(scan_row);
            if (run.from_row == scan_row) {
                PushSpans(left, run.x_first - 1, scan_row, run.row, scanned);
                PushSpans(run.x_last + 1, right, scan_row, run.row, scanned);
            } else {
                PushSpans(left, right, scan_row, run.row, scanned);
            }
        };
        if (run.row > 0) scan(run.row - 1);
        if (run.row + 1 < setup_.height) scan(run.row + 1);
    } while (ring_read_ != ring_write_);
}

void MarkMap::GrowRegion(int32_t x, int32_t row) {
    Fill(x, row, MARK_REGION, kRegionValue, [this](int32_t r) { return Grows{grow(r)}; });
}

void MarkMap::SpreadRepair(int32_t x, int32_t row) {
    Fill(x, row, MARK_REPAIR, kRepairValue, [this](int32_t r) { return RegionMark{marks(r)}; });
}

void MarkMap::PushScoreSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row) {
    PushSpans(x_start, x_end, row, from_row, Grows{grow(row)});
}

void MarkMap::PushRegionSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row) {
    PushSpans(x_start, x_end, row, from_row, RegionMark{marks(row)});
}

}  // namespace kestrova

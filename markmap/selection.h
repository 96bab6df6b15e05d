// The selection stages over a set of row operations on mark bytes, the way
// the plain reference (select_plain.cpp) runs them; the vector instruction
// sets (x86/select_*.cpp, arm/select_neon.cpp) run the same stages over bit
// planes (select_bits.h). Include it only there and in the tests' copy of the
// plain stages (tests/support/select_stages.cpp): everything here is a member
// of a class template whose argument is the translation unit's own
// operations.
//
// `Ops` provides, for rows of a SelectionFrame's maps (positions are entry
// indices, `end` at most mask_pitch):
//   FindEqual(row, from, end, value)     first x in [from, end) with
//                                        row[x] == value, else end
//   FindNotEqual(row, from, end, value)  first x in [from, end) with
//                                        row[x] != value, else end
//   FindLastNotEqual(row, before, value) last x in [0, before) with
//                                        row[x] != value, else -1
//   ForEachRun(row, from, end, value, visit)
//                                        visit(first, last) for each maximal
//                                        run of bytes equal to value inside
//                                        [from, end), left to right, cut at
//                                        the ends
//   ForEachBitRun(row, from, end, bit, visit)
//                                        the same for runs of bytes with bit
//   FindSupported(frame, row, from, end) first x in [from, end) of the row
//                                        whose byte lacks MARK_REPAIR while it
//                                        and the bytes of rows -1, +1 and +2
//                                        have MARK_REGION, else end
//   Promote(row, count, bit, value)      every byte with bit becomes value
//   Set(row, from, count, value)         bytes from .. from + count - 1 become
//                                        value (count >= 1)
#pragma once

#include "markmap/marks.h"
#include "markmap/select.h"

namespace kestrova {

template <class Ops>
class Selection {
  public:
    static constexpr SelectionKernels Table() { return {SelectRegions}; }

    static void SelectRegions(SelectionFrame& frame) {
        const int32_t count = frame.mask_pitch;
        const int32_t height = frame.height;

        if (frame.hysteresis) {
            // Each byte is read when the scan reaches it, after every earlier
            // growth: a seed that one took in (now 3) starts none of its own.
            for (int32_t row = 1; row <= height - 2; ++row) {
                const uint8_t* marks = Marks(frame, row);
                for (int32_t x = Ops::FindEqual(marks, 0, count, MARK_SEED); x < count;
                     x = Ops::FindEqual(marks, x + 1, count, MARK_SEED))
                    GrowRegion(frame, x, row);
            }
        } else {
            for (int32_t row = 0; row < height; ++row)
                Ops::Promote(Marks(frame, row), count, MARK_SEED, kRegionValue);
        }

        for (int32_t row = 0; row < height; ++row)
            CloseRowGaps(frame, row);

        if (!frame.hysteresis && frame.checkmode) {
            for (int32_t row = 0; row < height; ++row)
                Ops::Promote(Marks(frame, row), count, MARK_REGION, kRepairValue);
        } else {
            // Vertical support: region marks in four consecutive rows of one
            // column, one above the tested row and two below, select the
            // whole region. Bytes are read after every earlier spread.
            for (int32_t row = 1; row <= height - 3; ++row)
                for (int32_t x = Ops::FindSupported(frame, row, 0, count); x < count;
                     x = Ops::FindSupported(frame, row, x + 1, count))
                    SpreadRepair(frame, x, row);
        }
        for (int32_t row = 0; row < height; ++row)
            frame.row_selected[row] = CountRepairMarks(Marks(frame, row), count);
    }

    // Fills a run of 1 .. w non-region bytes that ends at a region byte or at
    // the row's end; a run before the first region byte is never filled.
    // Filling only turns bytes behind the scan into region bytes, so the gaps
    // are those of the row as it was.
    static void CloseRowGaps(SelectionFrame& frame, int32_t row) {
        const int32_t count = frame.mask_pitch;
        const int32_t w = frame.w;
        uint8_t* const marks = Marks(frame, row);
        int32_t last = -1;  // the last region byte of the runs seen so far
        Ops::ForEachBitRun(marks, 0, count, MARK_REGION, [&](int32_t first, int32_t final) {
            if (last >= 0 && first - last - 1 <= w)
                Ops::Set(marks, last + 1, first - last - 1, kRegionValue);
            last = final;
        });
        const int32_t trailing = count - 1 - last;
        if (last >= 0 && trailing >= 1 && trailing <= w)
            Ops::Set(marks, last + 1, trailing, kRegionValue);
    }

    static void GrowRegion(SelectionFrame& frame, int32_t x, int32_t row) {
        Fill(frame, x, row, frame.grow, 1, MARK_REGION, kRegionValue);
    }

    static void SpreadRepair(SelectionFrame& frame, int32_t x, int32_t row) {
        Fill(frame, x, row, frame.marks, kRegionValue, MARK_REPAIR, kRepairValue);
    }

    // A growth's queueing on its own, which only the tests run.
    static void PushScoreSpans(SelectionFrame& frame, int32_t x_start, int32_t x_end, int32_t row,
                               int32_t from_row) {
        PushSpans(frame, x_start, x_end, row, from_row, Row(frame, frame.grow, row), 1);
    }

  private:
    static uint8_t* Marks(const SelectionFrame& frame, int32_t row) {
        return frame.marks + row * frame.stride;
    }
    static const uint8_t* Row(const SelectionFrame& frame, const uint8_t* map, int32_t row) {
        return map + row * frame.stride;
    }
    static void Advance(const SelectionFrame& frame, Span*& position) {
        if (++position == frame.ring + kSpanRingSize) position = frame.ring;
    }

    // Queues every maximal run of bytes equal to `value` in x_start .. x_end
    // of `qualifying`, the row `row` of the fill's map, left to right.
    // Nothing compares the write position with the read position: past 1023
    // waiting runs the oldest are overwritten.
    static void PushSpans(SelectionFrame& frame, int32_t x_start, int32_t x_end, int32_t row,
                          int32_t from_row, const uint8_t* qualifying, uint8_t value) {
        if (x_start > x_end) return;
        Ops::ForEachRun(qualifying, x_start, x_end + 1, value, [&](int32_t first, int32_t last) {
            *frame.ring_write = Span{static_cast<int16_t>(first), static_cast<int16_t>(last),
                                     static_cast<int16_t>(row), static_cast<int16_t>(from_row)};
            Advance(frame, frame.ring_write);
        });
    }

    // Gives `fill_value` to the seed and to everything connected to it,
    // four-way, through macropixels whose byte in `map` equals `value`. A run
    // whose first macropixel already carries `bit` is dropped whole.
    static void Fill(SelectionFrame& frame, int32_t x, int32_t row, const uint8_t* map,
                     uint8_t value, uint8_t bit, uint8_t fill_value) {
        Span* const ring = frame.ring;
        ring[0] = Span{static_cast<int16_t>(x), static_cast<int16_t>(x), static_cast<int16_t>(row),
                       static_cast<int16_t>(row)};
        frame.ring_read = ring;
        frame.ring_write = ring + 1;
        const int32_t count = frame.mask_pitch;

        do {
            const Span run = *frame.ring_read;
            Advance(frame, frame.ring_read);
            uint8_t* const marks = Marks(frame, run.row);
            if (marks[run.x_first] & bit) continue;

            // The run's own macropixels are not tested again: the seed is
            // marked whatever it scores.
            const uint8_t* qualifying = Row(frame, map, run.row);
            const int32_t right = Ops::FindNotEqual(qualifying, run.x_last + 1, count, value) - 1;
            const int32_t left = Ops::FindLastNotEqual(qualifying, run.x_first, value) + 1;
            Ops::Set(marks, left, right - left + 1, fill_value);

            // In the row the run came from, its parent has just covered
            // x_first .. x_last: scan only the parts of the widened run
            // outside it.
            const int32_t scan_rows[2] = {run.row - 1, run.row + 1};  // above first
            for (const int32_t scan_row : scan_rows) {
                if (scan_row < 0 || scan_row >= frame.height) continue;
                const uint8_t* scanned = Row(frame, map, scan_row);
                if (run.from_row == scan_row) {
                    PushSpans(frame, left, run.x_first - 1, scan_row, run.row, scanned, value);
                    PushSpans(frame, run.x_last + 1, right, scan_row, run.row, scanned, value);
                } else {
                    PushSpans(frame, left, right, scan_row, run.row, scanned, value);
                }
            }
        } while (frame.ring_read != frame.ring_write);
    }
};

}  // namespace kestrova

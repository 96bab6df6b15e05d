// The scan-line fill through the span ring over bit planes, run by run, as
// the plain reference (selection.h) fills the mark bytes.
//
// A fill marks whole runs of qualifying entries, so the entries that carry
// its bit when it starts lie in whole runs too, and a run it queues into
// them is dropped: they are walls. For as long as fewer than 1024 runs wait
// at any time, the fill therefore marks what connects to its seed, four-way,
// through qualifying entries outside the walls; past that the ring loses the
// oldest runs, as the reference's does.
//
// Include it only in an instruction set's own files: everything here has
// internal linkage, so that each such file compiles its own copy with its
// own flags.
#pragma once

#include <cstdint>

#include "markmap/bits/planes.h"
#include "markmap/bits/runs.h"
#include "markmap/marks.h"
#include "markmap/select.h"

namespace kestrova {
namespace {

// What tells the two fills apart.
//   Qualifying(row): word getter of the row's entries that runs are made of;
//   Bits(row): the row of the plane of the fill's bit;
//   kValue: the fill's mark value.
// Growth runs are made of grow bits whatever their marks; a spread takes in
// the bytes equal to 3, region entries without the repair bit, and every
// entry it reaches has its region bit already.
struct Growth {
    static auto Qualifying(const SelectionFrame& frame, int32_t row) {
        const uint64_t* grow = Plane(frame, frame.grow_bits, row);
        return [grow](int32_t word) { return grow[word]; };
    }
    static uint64_t* Bits(const SelectionFrame& frame, int32_t row) {
        return Plane(frame, frame.region_bits, row);
    }
    static constexpr uint8_t kValue = kRegionValue;
};
struct Spread {
    static auto Qualifying(const SelectionFrame& frame, int32_t row) {
        const uint64_t* region = Plane(frame, frame.region_bits, row);
        const uint64_t* repair = Plane(frame, frame.repair_bits, row);
        return [region, repair](int32_t word) { return region[word] & ~repair[word]; };
    }
    static uint64_t* Bits(const SelectionFrame& frame, int32_t row) {
        return Plane(frame, frame.repair_bits, row);
    }
    static constexpr uint8_t kValue = kRepairValue;
};

inline void Advance(const SelectionFrame& frame, Span*& position) {
    if (++position == frame.ring + kSpanRingSize) position = frame.ring;
}

// Queues every maximal run of qualifying entries in x_start .. x_end of
// `row`, left to right. Nothing compares the write position with the read
// position: past 1023 waiting runs the oldest are overwritten.
template <class Kind>
void PushSpans(SelectionFrame& frame, int32_t x_start, int32_t x_end, int32_t row,
               int32_t from_row) {
    if (x_start > x_end) return;
    ForEachRun(Kind::Qualifying(frame, row), x_start, x_end + 1, [&](int32_t first, int32_t last) {
        *frame.ring_write = Span{static_cast<int16_t>(first), static_cast<int16_t>(last),
                                 static_cast<int16_t>(row), static_cast<int16_t>(from_row)};
        Advance(frame, frame.ring_write);
    });
}

// The seed run first, then every run the ring holds, until it reads as
// empty. A run whose first entry already carries the fill's bit is dropped
// whole. marked(row, first, count) follows the marking of each run of
// `count` entries from `first`.
template <class Kind, class Marked>
void RingFill(SelectionFrame& frame, int32_t x, int32_t row, Marked marked) {
    Span* const ring = frame.ring;
    ring[0] = Span{static_cast<int16_t>(x), static_cast<int16_t>(x), static_cast<int16_t>(row),
                   static_cast<int16_t>(row)};
    frame.ring_read = ring;
    frame.ring_write = ring + 1;
    const int32_t count = frame.mask_pitch;

    do {
        const Span run = *frame.ring_read;
        Advance(frame, frame.ring_read);
        uint64_t* const bits = Kind::Bits(frame, run.row);
        if (Bit(bits, run.x_first)) continue;

        // The run's own entries are not tested again: the seed is marked
        // whatever it holds.
        const auto qualifying = Kind::Qualifying(frame, run.row);
        const int32_t right = FindBit<false>(qualifying, run.x_last + 1, count) - 1;
        const int32_t left = FindLastClear(qualifying, run.x_first) + 1;
        SetBits(bits, left, right - left + 1);
        marked(int32_t{run.row}, left, right - left + 1);

        // In the row the run came from, its parent has just covered
        // x_first .. x_last: scan only the parts of the widened run outside
        // it. The row above goes first.
        const int32_t scan_rows[2] = {run.row - 1, run.row + 1};
        for (const int32_t scan_row : scan_rows) {
            if (scan_row < 0 || scan_row >= frame.height) continue;
            if (run.from_row == scan_row) {
                PushSpans<Kind>(frame, left, run.x_first - 1, scan_row, run.row);
                PushSpans<Kind>(frame, run.x_last + 1, right, scan_row, run.row);
            } else {
                PushSpans<Kind>(frame, left, right, scan_row, run.row);
            }
        }
    } while (frame.ring_read != frame.ring_write);
}

}  // namespace
}  // namespace kestrova

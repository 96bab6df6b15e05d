// The selection over bit planes, written once for the vector instruction
// sets. Include it only in an instruction set's own file, which supplies its
// block tests and stores as `Blocks`, a type of its own anonymous namespace
// (x86/select_blocks_*.h, arm/select_blocks_neon.h), and instantiates
// SelectRegions<Blocks>: that and everything it runs (bits/, all of internal
// linkage) are compiled for that set alone, with its flags only.
//   Blocks::Splat(byte)              the byte in every lane;
//   Blocks::EqualBits(p, v)          bit i set where byte p[i] == v, i < 64;
//   Blocks::BitBits(p, b)            bit i set where p[i] holds every bit of b;
//   Blocks::SetWhere(p, bits, value) byte p[i] becomes value where bit i of
//                                    bits is set, i < 64.
// The 64 bytes from p are read and written back whole: callers stay inside
// the maps' padding and slack (see SelectionFrame).
//
// The pipeline works on planes of one bit per entry (bits/planes.h) and
// writes the mark bytes once at its end:
//   grow_bits    the grow map;
//   region_bits  MARK_REGION;
//   repair_bits  MARK_REPAIR.
// Seeds grow through the floods (bits/flood.h), which stand for the span
// ring's fill (bits/ring_fill.h) wherever they can tell it loses no run,
// and short gaps close a word at a time (bits/gaps.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "markmap/bits/flood.h"
#include "markmap/bits/gaps.h"
#include "markmap/bits/planes.h"
#include "markmap/bits/ring_fill.h"
#include "markmap/marks.h"
#include "markmap/select.h"

namespace kestrova {
namespace {

template <class Blocks>
void SelectRegions(SelectionFrame& frame) {
    const int32_t height = frame.height;
    const int32_t words = Words(frame);
    ClearPlane(frame, frame.region_bits);
    ClearPlane(frame, frame.repair_bits);
    FloodState flood{frame};

    if (frame.hysteresis) {
        MakeGrowBits<Blocks>(frame);
        // A byte equal to 1 is a seed that no earlier growth took in: its
        // region bit is clear. A growth only ever takes seeds in.
        const auto seed = Blocks::Splat(MARK_SEED);
        for (int32_t row = 1; row <= height - 2; ++row) {
            const uint8_t* marks = Marks(frame, row);
            const uint64_t* region = Plane(frame, frame.region_bits, row);
            for (int32_t word = 0; word < words; ++word) {
                uint64_t seeds = Blocks::EqualBits(marks + word * kBits, seed) & ~region[word];
                while (seeds) {
                    flood.Fill<Growth>(word * kBits + __builtin_ctzll(seeds), row);
                    seeds &= (seeds - 1) & ~region[word];
                }
            }
        }
    } else {
        const auto seed = Blocks::Splat(MARK_SEED);
        MakePlane(frame, frame.marks, frame.region_bits,
                  [&](const uint8_t* p) { return Blocks::BitBits(p, seed); });
    }

    for (int32_t row = 0; row < height; ++row)
        CloseRowGaps(frame, row);

    if (!frame.hysteresis && frame.checkmode) {
        std::memcpy(frame.repair_bits, frame.region_bits, PlaneBytes(frame));
        WriteMarks<Blocks>(frame);
        return;
    }

    // Vertical support: region bits in four consecutive rows of one column,
    // one above the tested row and two below, select the whole region.
    // Spreads change only repair bits, read afresh after each.
    const ptrdiff_t next = frame.bits_stride;
    for (int32_t row = 1; row <= height - 3; ++row) {
        const uint64_t* above = Plane(frame, frame.region_bits, row - 1);
        const uint64_t* repair = Plane(frame, frame.repair_bits, row);
        for (int32_t word = 0; word < words; ++word) {
            uint64_t supported = above[word] & above[word + next] & above[word + 2 * next] &
                                 above[word + 3 * next] & ~repair[word];
            while (supported) {
                flood.Fill<Spread>(word * kBits + __builtin_ctzll(supported), row);
                supported &= (supported - 1) & ~repair[word];
            }
        }
    }
    WriteMarks<Blocks>(frame);
}

}  // namespace
}  // namespace kestrova

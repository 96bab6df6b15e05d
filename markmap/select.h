// The steps after scoring: seeds grown into regions over the grow map, short
// gaps closed inside rows, and regions with vertical support selected for
// repair, in the mark map, in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"

namespace kestrova {

// One run of macropixels x_first..x_last (inclusive) in one row, queued by the
// run of from_row. Coordinates are 16 bits, which bounds the geometry.
struct Span {
    int16_t x_first;
    int16_t x_last;
    int16_t row;
    int16_t from_row;
};

// The bit planes' entries per 64-bit word.
inline constexpr int32_t kEntriesPerWord = 64;

inline constexpr int kSpanRingSize = 1024;  // no test for full: older runs are overwritten

// What the selection works in: plain data, so that each instruction set's
// copy of the stages shares no code with the others.
//   marks, grow: row 0 of each map; rows are `stride` bytes apart and each
//     holds mask_pitch entries. Vectors may be loaded from 64 bytes before
//     row 0 to 64 bytes past the last row (the maps' slack), and from a row's
//     padding. Only entries change; a vector store may write the bytes
//     around them (padding, slack, the next row's first entries) back with
//     the values they hold, so each map has one writer at a time.
//   grow: 1 where the score is above pass2_sq, else 0; read only.
//   ring: kSpanRingSize runs; ring_read and ring_write point into it. Each
//     fill starts both at the ring's start and leaves them where it ends;
//     the runs queued outside a fill go from ring_write on.
//   grow_bits, region_bits, repair_bits: planes of `height` rows of
//     bits_stride 64-bit words, one bit per entry (bits_stride * 64 >=
//     mask_pitch): the kernels' own scratch, whatever they held before.
//   fill_bits: three such planes, all 0 on entry, left all 0.
//   fill_rows: 3 * height entries of scratch, whatever they held before.
struct SelectionFrame {
    uint8_t* marks;
    const uint8_t* grow;
    ptrdiff_t stride;
    uint64_t* grow_bits;
    uint64_t* region_bits;
    uint64_t* repair_bits;
    uint64_t* fill_bits;
    int32_t* fill_rows;
    int32_t bits_stride;
    int32_t mask_pitch;
    int32_t height;
    int32_t w;
    bool hysteresis;
    bool checkmode;
    Span* ring;
    Span* ring_read;
    Span* ring_write;
    // `height` entries: on return, how many entries of each row have
    // MARK_REPAIR, for the output and the frame's counts.
    int32_t* row_selected;
};

// The pipeline after ComputeScores.
using SelectRegionsFn = void(SelectionFrame& frame);

struct SelectionKernels {
    SelectRegionsFn* select_regions;
};

// The fastest kernels up to `level` that this CPU runs.
SelectionKernels SelectionKernelsFor(CpuLevel level);

// The plain reference, and the variants checked against it.
SelectionKernels PlainSelectionTable();
namespace sse2 {
SelectionKernels SelectionTable();
}  // namespace sse2
namespace avx2 {
SelectionKernels SelectionTable();
}  // namespace avx2
namespace neon {
SelectionKernels SelectionTable();
}  // namespace neon

}  // namespace kestrova

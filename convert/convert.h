// Row kernels between planar 8-bit YUV and packed YUY2 rows: packing, the
// way back with the changed-macropixel count folded in, and the narrowing of
// widened 4:2:0 chroma after the filter.
//
// A macropixel is the four bytes Y0 U Y1 V of a YUY2 row: two luma samples
// and the chroma sample pair they share. A row of `pairs` macropixels is
// 2 * pairs luma bytes, pairs U bytes, pairs V bytes, or 4 * pairs YUY2 bytes;
// 0 <= pairs and 4 * pairs fits in int32_t. No alignment is required of any
// row. Each kernel reads exactly the bytes named here and writes exactly its
// outputs; no output overlaps another row given to the same call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu.h"

namespace convert {

// For each macropixel m: yuy2[4m .. 4m + 3] = luma[2m], u[m], luma[2m + 1],
// v[m]. Writes 4 * pairs bytes of yuy2.
//
// 4:2:0 widening is this kernel with the chroma row the caller chose for the
// luma row (convert/chroma_rows.h).
using PackRowFn = void(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int32_t pairs,
                       uint8_t* yuy2);

// The inverse of PackRowFn, in place over the source: luma, u and v hold the
// row's original samples when called and its unpacked yuy2 samples on return.
// Returns how many macropixels m differ in any of their four bytes from the
// original, 0 .. pairs. Reads and writes 2 * pairs bytes of luma and pairs
// bytes each of u and v.
using UnpackRowFn = int32_t(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u,
                            uint8_t* v);

// UnpackRowFn for widened 4:2:0 rows: the luma is unpacked in place as above,
// while u and v, the chroma row the yuy2 row was widened from, are only read.
// Returns how many macropixels of yuy2 differ in any of their four bytes from
// the widened source row (luma as it was, u[m], v[m]), 0 .. pairs. The chroma
// itself goes back through NarrowChromaRowFn once every row widened from it
// has been unpacked.
using UnpackLumaRowFn = int32_t(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, const uint8_t* u,
                                const uint8_t* v);

// Narrows one 4:2:0 chroma row from the `copies` (1 .. 3) yuy2 rows it was
// widened into, yuy2_rows[0 .. copies - 1], 4 * pairs bytes each. For each m,
// with s the sum of the copies' U (or V) bytes of macropixel m:
//   u[m] (v[m]) = (s + copies / 2) / copies, the rounded mean.
// A sample whose copies are all unchanged thus keeps its original value
// exactly: k copies of one value average to that value, so the rule needs no
// test of its own and the original row is not read. Writes pairs bytes each
// of u and v; with `copies` outside 1 .. 3 it writes nothing.
using NarrowChromaRowFn = void(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs,
                               uint8_t* u, uint8_t* v);

struct ConvertKernels {
    PackRowFn* pack_row;
    UnpackRowFn* unpack_row;
    UnpackLumaRowFn* unpack_luma_row;
    NarrowChromaRowFn* narrow_chroma_row;
};

// The fastest kernels up to `level` that this CPU runs.
ConvertKernels ConvertKernelsFor(kestrova::CpuLevel level);

// The plain references, and the variants they are checked against.
PackRowFn PackRow_c;
UnpackRowFn UnpackRow_c;
UnpackLumaRowFn UnpackLumaRow_c;
NarrowChromaRowFn NarrowChromaRow_c;
namespace sse2 {
PackRowFn PackRow;
UnpackRowFn UnpackRow;
UnpackLumaRowFn UnpackLumaRow;
NarrowChromaRowFn NarrowChromaRow;
}  // namespace sse2
namespace avx2 {
PackRowFn PackRow;
UnpackRowFn UnpackRow;
UnpackLumaRowFn UnpackLumaRow;
NarrowChromaRowFn NarrowChromaRow;
}  // namespace avx2

}  // namespace convert

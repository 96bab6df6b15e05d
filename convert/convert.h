// Row kernels between 8-bit YUV rows and packed YUY2 rows: packing, the way
// back with the changed-macropixel count folded in, and the narrowing of
// widened chroma after the filter. Planar 4:2:2, 4:2:0 and 4:1:1, NV12's
// interleaved chroma, and packed UYVY.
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

// 4:1:1 rows carry one U and one V sample per two macropixels: (pairs + 1) / 2
// of each. Macropixels 2k and 2k + 1 share u[k] and v[k]; when pairs is odd
// the last sample covers the last macropixel alone.

// For each macropixel m: yuy2[4m .. 4m + 3] = luma[2m], u[m / 2],
// luma[2m + 1], v[m / 2]. Reads 2 * pairs bytes of luma and (pairs + 1) / 2
// each of u and v; writes 4 * pairs bytes of yuy2.
using Pack411RowFn = void(const uint8_t* luma, const uint8_t* u, const uint8_t* v, int32_t pairs,
                          uint8_t* yuy2);

// The inverse of Pack411RowFn, in place over the source as UnpackRowFn is.
// Returns how many macropixels m differ in any of their four bytes from the
// widened source (luma as it was, u[m / 2], v[m / 2]), 0 .. pairs. Then u[k]
// (v[k]) is the rounded mean of its copies, (U(2k) + U(2k + 1) + 1) / 2, or
// U(2k) alone for the single-copy last sample; unchanged copies thus give the
// original value back. Reads and writes 2 * pairs bytes of luma and
// (pairs + 1) / 2 bytes each of u and v.
using Unpack411RowFn = int32_t(const uint8_t* yuy2, int32_t pairs, uint8_t* luma, uint8_t* u,
                               uint8_t* v);

// NV12 chroma rows hold U and V interleaved: uv[2m] and uv[2m + 1] are the U
// and V of macropixel m, 2 * pairs bytes a row.

// yuy2[4m .. 4m + 3] = luma[2m], uv[2m], luma[2m + 1], uv[2m + 1]: the luma
// and chroma bytes interleaved one by one. Reads 2 * pairs bytes each of luma
// and uv; writes 4 * pairs bytes of yuy2.
using PackNv12RowFn = void(const uint8_t* luma, const uint8_t* uv, int32_t pairs, uint8_t* yuy2);

// UnpackLumaRowFn with the chroma row interleaved: returns how many
// macropixels of yuy2 differ in any byte from (luma as it was, uv[2m],
// uv[2m + 1]) and unpacks the luma in place; uv is only read.
using UnpackLumaNv12RowFn = int32_t(const uint8_t* yuy2, int32_t pairs, uint8_t* luma,
                                    const uint8_t* uv);

// NarrowChromaRowFn into one interleaved row: uv[2m] and uv[2m + 1] become
// what u[m] and v[m] would, by the same rounded mean. Writes 2 * pairs bytes
// of uv; with `copies` outside 1 .. 3 it writes nothing.
using NarrowNv12RowFn = void(const uint8_t* const* yuy2_rows, int32_t copies, int32_t pairs,
                             uint8_t* uv);

// UYVY rows (U Y0 V Y1) are YUY2 rows with the two bytes of every 16-bit pair
// swapped, so one swap goes either way.

// out[2i] = in[2i + 1] and out[2i + 1] = in[2i] for i < 2 * pairs. Reads and
// writes 4 * pairs bytes; in and out do not overlap.
using SwapRowFn = void(const uint8_t* in, int32_t pairs, uint8_t* out);

// The way back to UYVY, in place: `uyvy` holds the source row when called and
// the yuy2 row swapped on return. Returns how many macropixels differ in any
// of their four bytes from the source, 0 .. pairs. Reads 4 * pairs bytes of
// yuy2, reads and writes 4 * pairs bytes of uyvy.
using UnswapRowFn = int32_t(const uint8_t* yuy2, int32_t pairs, uint8_t* uyvy);

// How many macropixels m of two YUY2 rows differ in any of their four bytes,
// 0 .. pairs. Reads 4 * pairs bytes of each.
using CountChangedRowFn = int32_t(const uint8_t* before, const uint8_t* after, int32_t pairs);

// Planar rows of more than 8 bits hold 16-bit words whose low `depth` bits
// (9 .. 16) are the sample; a word may carry garbage above them. No word
// row need be aligned beyond the 2 bytes of a word.

// PackRowFn for deeper samples, keeping the top eight bits of each:
// yuy2[4m .. 4m + 3] = Top(luma[2m]), Top(u[m]), Top(luma[2m + 1]), Top(v[m])
// with Top(s) = min(s, 2^depth - 1) >> (depth - 8), so that a word above the
// depth's maximum reads as the maximum. Reads 2 * pairs words of luma and
// pairs words each of u and v; writes 4 * pairs bytes of yuy2.
using PackDeepRowFn = void(const uint16_t* luma, const uint16_t* u, const uint16_t* v,
                           int32_t pairs, int32_t depth, uint8_t* yuy2);

// The planar form of NarrowChromaRowFn: out[m] = (s + copies / 2) / copies,
// s the sum of rows[0 .. copies - 1][m], the rounded mean of `copies` (1 ..
// 3) rows of `count` samples, 8-bit or 16-bit words taken whole. With
// `copies` outside 1 .. 3 it writes nothing. out may be one of the rows.
using MeanRowsFn = void(const uint8_t* const* rows, int32_t copies, int32_t count, uint8_t* out);
using MeanRows16Fn = void(const uint16_t* const* rows, int32_t copies, int32_t count,
                          uint16_t* out);

struct ConvertKernels {
    PackRowFn* pack_row;
    UnpackRowFn* unpack_row;
    UnpackLumaRowFn* unpack_luma_row;
    NarrowChromaRowFn* narrow_chroma_row;
    Pack411RowFn* pack_411_row;
    Unpack411RowFn* unpack_411_row;
    PackNv12RowFn* pack_nv12_row;
    UnpackLumaNv12RowFn* unpack_luma_nv12_row;
    NarrowNv12RowFn* narrow_nv12_row;
    SwapRowFn* swap_row;
    UnswapRowFn* unswap_row;
    CountChangedRowFn* count_changed_row;
    PackDeepRowFn* pack_deep_row;
    MeanRowsFn* mean_rows;
    MeanRows16Fn* mean_rows16;
};

// The fastest kernels up to `level` that this CPU runs.
ConvertKernels ConvertKernelsFor(kestrova::CpuLevel level);

// The plain references, and the variants they are checked against. A level
// without a variant of its own runs the one below it.
PackRowFn PackRow_c;
UnpackRowFn UnpackRow_c;
UnpackLumaRowFn UnpackLumaRow_c;
NarrowChromaRowFn NarrowChromaRow_c;
Pack411RowFn Pack411Row_c;
Unpack411RowFn Unpack411Row_c;
PackNv12RowFn PackNv12Row_c;
UnpackLumaNv12RowFn UnpackLumaNv12Row_c;
NarrowNv12RowFn NarrowNv12Row_c;
SwapRowFn SwapRow_c;
UnswapRowFn UnswapRow_c;
CountChangedRowFn CountChangedRow_c;
PackDeepRowFn PackDeepRow_c;
MeanRowsFn MeanRows_c;
MeanRows16Fn MeanRows16_c;
namespace sse2 {
PackRowFn PackRow;
UnpackRowFn UnpackRow;
UnpackLumaRowFn UnpackLumaRow;
NarrowChromaRowFn NarrowChromaRow;
Pack411RowFn Pack411Row;
Unpack411RowFn Unpack411Row;
UnpackLumaNv12RowFn UnpackLumaNv12Row;
UnswapRowFn UnswapRow;
CountChangedRowFn CountChangedRow;
PackDeepRowFn PackDeepRow;
}  // namespace sse2
namespace avx2 {
PackRowFn PackRow;
UnpackRowFn UnpackRow;
UnpackLumaRowFn UnpackLumaRow;
NarrowChromaRowFn NarrowChromaRow;
Unpack411RowFn Unpack411Row;
PackNv12RowFn PackNv12Row;
UnpackLumaNv12RowFn UnpackLumaNv12Row;
NarrowNv12RowFn NarrowNv12Row;
SwapRowFn SwapRow;
UnswapRowFn UnswapRow;
CountChangedRowFn CountChangedRow;
PackDeepRowFn PackDeepRow;
}  // namespace avx2
namespace neon {
PackRowFn PackRow;
UnpackRowFn UnpackRow;
UnpackLumaRowFn UnpackLumaRow;
NarrowChromaRowFn NarrowChromaRow;
Pack411RowFn Pack411Row;
Unpack411RowFn Unpack411Row;
PackNv12RowFn PackNv12Row;
UnpackLumaNv12RowFn UnpackLumaNv12Row;
NarrowNv12RowFn NarrowNv12Row;
SwapRowFn SwapRow;
UnswapRowFn UnswapRow;
CountChangedRowFn CountChangedRow;
PackDeepRowFn PackDeepRow;
}  // namespace neon

}  // namespace convert

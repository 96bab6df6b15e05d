// v210, the packed 10-bit 4:2:2 of capture cards, and the 10-bit planar
// 4:2:2 rows the filter takes. A v210 row is groups of six pixels, each
// four 32-bit little-endian words of three 10-bit samples (bits 0-9, 10-19
// and 20-29; bits 30 and 31 are spare) in UYVY order:
//   U0 Y0 V0 | Y1 U1 Y2 | V1 Y3 U2 | Y4 V2 Y5
// The last group of a row whose width is not a multiple of six ends in
// padding samples, and the row is padded with whole words to a multiple of
// 128 bytes.
#pragma once

#include <cstdint>

namespace kestrova {

// The bytes of a v210 row of `width` (>= 0) pixels, padding included.
inline int64_t V210RowBytes(int32_t width) {
    return (int64_t{width} + 47) / 48 * 128;
}

// Reads the `width` (even, >= 0) pixels of a v210 row into `width` luma
// samples and width / 2 samples of each chroma plane, 10 bits each in
// 16-bit words. Reads no padding sample and no padding word.
void UnpackV210Row(const uint8_t* row, int32_t width, uint16_t* luma, uint16_t* u, uint16_t* v);

// Writes the V210RowBytes(width) bytes of a v210 row at `row`: those of the
// v210 row `source` of the same width, with its samples replaced by the
// planes' (10 bits each, in 16-bit words; higher bits are dropped). The
// spare bits, the padding samples and the padding words stay the source's.
// `row` and `source` do not overlap.
void PackV210Row(const uint8_t* source, const uint16_t* luma, const uint16_t* u, const uint16_t* v,
                 int32_t width, uint8_t* row);

}  // namespace kestrova

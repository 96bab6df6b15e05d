/*
 * Stores planar test frames and works out, sample by sample, what the filter must make of them. A
 * PlanarImage keeps luma, U and V one after another in a single buffer, and the other code reaches
 * samples through its planes, Get and Set. WovenPlanar fills one from the packed woven picture,
 * and Packed goes the other way, down to eight bits. ExpectedPlanar turns a source and its marks
 * into the expected frame and changed count, which a test can hold against real output with
 * ExpectSamplesOf.
 */
#include "tests/support/planar_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "convert/chroma_rows.h"
#include "markmap/marks.h"
#include "output/check_mode.h"

namespace testing_support {

using convert::Chroma;
using convert::PlanarFormat;

// The pads are in samples and the strides in bytes: width 6 with a pad of 2 at two bytes a sample
// gives a stride of 16. The whole buffer starts as kPadding, samples included, until Set writes
// them. The strides must stay declared before bytes_, whose size is computed from them.
PlanarImage::PlanarImage(const PlanarFormat& format, int luma_pad, int chroma_pad)
    : format_(format),
      luma_stride_((format.width + luma_pad) * format.sample_bytes()),
      chroma_stride_((format.chroma_width() + chroma_pad) * format.sample_bytes()),
      bytes_(size_t(luma_stride_) * size_t(format.height) +
                 2 * size_t(chroma_stride_) * size_t(format.chroma_height()),
             kPadding) {}

// The pointers lead into bytes_, so they last only as long as this image and its buffer do.
convert::Planes PlanarImage::planes() {
    uint8_t* u = bytes_.data() + size_t(luma_stride_) * size_t(format_.height);
    return {bytes_.data(), luma_stride_, u,
            u + size_t(chroma_stride_) * size_t(format_.chroma_height()), chroma_stride_};
}

// The cast is sound because the other overload only computes addresses, and the result is handed
// out as read-only planes.
convert::ConstPlanes PlanarImage::planes() const {
    return const_cast<PlanarImage*>(this)->planes();
}

// Indices are not checked: an i past the width reads padding or the next row. Depths above 8
// return the full 16-bit word, including bits above the depth.
uint32_t PlanarImage::Get(int p, int y, int i) const {
    const convert::ConstPlanes planes = this->planes();
    const uint8_t* row = p == 0   ? planes.luma + y * planes.luma_stride
                         : p == 1 ? planes.u + y * planes.chroma_stride
                                  : planes.v + y * planes.chroma_stride;
    if (format_.depth == 8) return row[i];
    uint16_t word;
    std::memcpy(&word, row + 2 * i, 2);
    return word;
}

// The value is cut to the 8 or 16 bits stored, not clamped to the depth.
void PlanarImage::Set(int p, int y, int i, uint32_t value) {
    const convert::Planes planes = this->planes();
    uint8_t* row = p == 0   ? planes.luma + y * planes.luma_stride
                   : p == 1 ? planes.u + y * planes.chroma_stride
                            : planes.v + y * planes.chroma_stride;
    if (format_.depth == 8) {
        row[i] = uint8_t(value);
    } else {
        const auto word = uint16_t(value);
        std::memcpy(row + 2 * i, &word, 2);
    }
}

std::vector<uint8_t> PlanarImage::Contiguous() const {
    std::vector<uint8_t> bytes;
    bytes.reserve(format_.frame_bytes());
    const convert::ConstPlanes planes = this->planes();
    const size_t sample = size_t(format_.sample_bytes());
    for (int p = 0; p < 3; ++p) {
        const uint8_t* plane = p == 0 ? planes.luma : p == 1 ? planes.u : planes.v;
        const ptrdiff_t stride = p == 0 ? planes.luma_stride : planes.chroma_stride;
        for (int y = 0; y < height(p); ++y)
            bytes.insert(bytes.end(), plane + y * stride,
                         plane + y * stride + size_t(width(p)) * sample);
    }
    return bytes;
}

// Strides may differ between the two images, but the other must have at least this one's plane
// sizes. The assertion returns at the first mismatch, so the padding is checked only once all
// samples agree. The caller runs on after a failure unless it tests for one.
void PlanarImage::ExpectSamplesOf(const PlanarImage& other) const {
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < height(p); ++y)
            for (int i = 0; i < width(p); ++i)
                ASSERT_EQ(Get(p, y, i), other.Get(p, y, i))
                    << "plane " << p << ", row " << y << ", sample " << i;
    ExpectPaddingIntact();
}

void PlanarImage::ExpectPaddingIntact() const {
    const convert::ConstPlanes planes = this->planes();
    // An assertion that fails here leaves only the lambda, so the remaining planes are still
    // checked. With a pad of 0 the inner loop has nothing to visit.
    const auto check = [&](const uint8_t* plane, ptrdiff_t stride, int width, int rows) {
        for (int y = 0; y < rows; ++y)
            for (ptrdiff_t b = width * format_.sample_bytes(); b < stride; ++b)
                ASSERT_EQ(plane[y * stride + b], kPadding) << "padding of row " << y;
    };
    check(planes.luma, planes.luma_stride, width(0), height(0));
    check(planes.u, planes.chroma_stride, width(1), height(1));
    check(planes.v, planes.chroma_stride, width(2), height(2));
}

Image Packed(const PlanarImage& frame) {
    const PlanarFormat& format = frame.format();
    Image image = MakeImage(format.width, format.height);
    const int shift = format.depth - 8;
    const uint32_t maximum = (1u << format.depth) - 1;
    // Clamping before the shift keeps words above the maximum bright: at 10 bits 1030 becomes 1023
    // and then 255, where a bare shift would give 257 and wrap to 1.
    const auto top = [&](uint32_t v) { return uint8_t(std::min(v, maximum) >> shift); };
    for (int y = 0; y < format.height; ++y) {
        // 4:2:2 and 4:1:1 have a chroma row for each luma row; 4:2:0 shares its rows by frame or
        // by field, and ChromaRowFor picks the one to repeat.
        const int c = format.chroma == Chroma::k422 || format.chroma == Chroma::k411
                          ? y
                          : convert::ChromaRowFor(y, format.height,
                                                  format.chroma == Chroma::k420PerFrame
                                                      ? convert::ChromaRows::kPerFrame
                                                      : convert::ChromaRows::kPerField);
        for (int m = 0; m < format.pairs(); ++m) {
            // One 4:1:1 chroma sample serves two macropixels, so 4 and 5 both read sample 2.
            const int chroma = format.chroma == Chroma::k411 ? m / 2 : m;
            uint8_t* out = image.row(y) + 4 * m;
            out[0] = top(frame.Get(0, y, 2 * m));
            out[1] = top(frame.Get(1, c, chroma));
            out[2] = top(frame.Get(0, y, 2 * m + 1));
            out[3] = top(frame.Get(2, c, chroma));
        }
    }
    return image;
}

PlanarImage WovenPlanar(const PlanarFormat& format, std::mt19937& random, int number) {
    PlanarImage frame(format, int(random() % 3), int(random() % 3));
    const Image woven = WovenImage(format.width, format.height, number);
    const int shift = format.depth - 8;
    const uint32_t maximum = (1u << format.depth) - 1;
    // Deepens an eight-bit value. The low four bits of the draw choose the case, and the bits from
    // 8 up supply the value, so the two do not overlap. At 10 bits, 200 becomes 800 to 803, while
    // one case in sixteen each gives 1023, 0, or a word from 1024 to 65535. A 16-bit sample has no
    // room above its maximum, and an 8-bit one returns before drawing.
    const auto sample = [&](uint8_t high) -> uint32_t {
        if (shift == 0) return high;
        const uint32_t r = random();
        if (r % 16 == 0) return maximum;
        if (r % 16 == 1) return 0;
        if (r % 16 == 2 && format.depth < 16) return maximum + 1 + (r >> 8) % (0xFFFF - maximum);
        return (uint32_t{high} << shift) | ((r >> 8) & ((1u << shift) - 1));
    };
    for (int y = 0; y < format.height; ++y)
        for (int i = 0; i < format.width; ++i)
            frame.Set(0, y, i, sample(woven.row(y)[2 * i]));
    // A 4:1:1 sample takes its value from the first of the two macropixels it covers; the limit
    // keeps the index inside the row.
    const auto macropixel = [&](int i) {
        return format.chroma == Chroma::k411 ? std::min(2 * i, format.pairs() - 1) : i;
    };
    // Chroma at times at check mode's neutral or selected value, so that a
    // painted macropixel may keep one of U and V.
    const uint32_t neutral = uint32_t{kestrova::kNeutralChroma} << shift;
    const uint32_t painted = uint32_t{kestrova::kSelectedChroma} << shift;
    for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < frame.height(p); ++y) {
            for (int i = 0; i < frame.width(p); ++i) {
                const uint32_t r = random() % 8;
                // In a packed macropixel U is byte 1 and V byte 3, which is what 2 * p - 1 gives
                // for planes 1 and 2.
                frame.Set(p, y, i,
                          r == 0   ? neutral
                          : r == 1 ? painted
                                   : sample(woven.row(y)[4 * macropixel(i) + 2 * p - 1]));
            }
        }
    }
    return frame;
}

// Luma is written straight to the output, while chroma is first worked out for each luma row in
// wide and then averaged down to the format's own rows. Chroma is indexed by macropixel, so the
// format must have one chroma sample per luma pair, as 4:2:0 and 4:2:2 do. The marks must hold
// pairs x height bytes.
std::pair<PlanarImage, int64_t> ExpectedPlanar(const PlanarImage& source,
                                               const std::vector<uint8_t>& marks, bool checkmode) {
    const PlanarFormat& format = source.format();
    const int pairs = format.pairs();
    const int height = format.height;
    const bool is420 =
        format.chroma == Chroma::k420PerField || format.chroma == Chroma::k420PerFrame;
    const auto rows = format.chroma == Chroma::k420PerFrame ? convert::ChromaRows::kPerFrame
                                                            : convert::ChromaRows::kPerField;
    const auto chroma_row = [&](int y) {
        return is420 ? convert::ChromaRowFor(y, height, rows) : y;
    };
    // Only the MARK_REPAIR bit counts; other bits in the mark have no effect here.
    const auto selected = [&](int y, int m) {
        return (marks[size_t(y) * pairs + m] & kestrova::MARK_REPAIR) != 0;
    };
    const uint32_t neutral = uint32_t{kestrova::kNeutralChroma} << (format.depth - 8);
    const uint32_t painted = uint32_t{kestrova::kSelectedChroma} << (format.depth - 8);
    PlanarImage out = source;
    int64_t changed = 0;
    // wide[p - 1][y][m]: chroma of luma row y after the filter, widened.
    std::vector<std::vector<uint32_t>> wide[2];
    for (auto& plane : wide)
        plane.assign(size_t(height), std::vector<uint32_t>(size_t(pairs)));
    for (int y = 0; y < height; ++y) {
        for (int m = 0; m < pairs; ++m) {
            // The first and last rows lack a neighbour to blend with, so a frame of fewer than
            // three rows is never repaired. Painting has no such limit at the bottom and reaches
            // the last row.
            const bool repaired = !checkmode && selected(y, m) && y >= 1 && y <= height - 2;
            const bool paint = checkmode && y >= kestrova::kFirstPaintedRow;
            // Reads the source and never the output, so a repaired row does not feed the blend of
            // the row below it. Rows 10, 20 and 31 give 81 >> 2 = 20. Four times a 16-bit word
            // fits in 32 bits, so nothing overflows.
            const auto blend = [&](int p, int i, bool chroma) {
                const auto at = [&](int row) {
                    return source.Get(p, chroma ? chroma_row(row) : row, i);
                };
                return (at(y - 1) + 2 * at(y) + at(y + 1)) >> 2;
            };
            bool differs = false;
            for (int i = 2 * m; i < 2 * m + 2; ++i) {
                if (!repaired) continue;
                const uint32_t value = blend(0, i, false);
                differs |= value != source.Get(0, y, i);
                out.Set(0, y, i, value);
            }
            for (int p = 1; p < 3; ++p) {
                const uint32_t before = source.Get(p, chroma_row(y), m);
                const uint32_t after = repaired ? blend(p, m, true)
                                       : paint  ? (selected(y, m) ? painted : neutral)
                                                : before;
                differs |= after != before;
                wide[p - 1][size_t(y)][size_t(m)] = after;
            }
            // A macropixel counts once however many of its samples change, and not at all if its
            // blend equals the source. Chroma is compared before averaging, so a change that the
            // mean rounds away still counts: 20 and 20 turned into 20 and 19 average to 20 again.
            changed += differs;
        }
    }
    for (int p = 1; p < 3; ++p) {
        for (int c = 0; c < format.chroma_height(); ++c) {
            // Without 4:2:0 a chroma row is fed by itself alone, and the mean below returns its
            // value unchanged.
            const convert::LumaRows fed =
                is420 ? convert::LumaRowsFor(c, height, rows) : convert::LumaRows{1, {c, 0, 0}};
            for (int m = 0; m < pairs; ++m) {
                uint32_t sum = 0;
                for (int k = 0; k < fed.count; ++k)
                    sum += wide[p - 1][size_t(fed.rows[size_t(k)])][size_t(m)];
                // Adding half the count rounds to the nearest, halves upward: 20 and 21 give (41 +
                // 1) / 2 = 21.
                out.Set(p, c, m, (sum + uint32_t(fed.count) / 2) / uint32_t(fed.count));
            }
        }
    }
    return {out, changed};
}

}  // namespace testing_support

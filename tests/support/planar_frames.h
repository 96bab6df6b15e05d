// Planar frames for the tests: in one padded buffer at any depth, made from
// the woven picture, packed by their top eight bits, and the result the
// filter must give for them, worked out sample by sample from the marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "convert/frames.h"
#include "tests/support/frames.h"

namespace testing_support {

inline constexpr uint8_t kPadding = 0x5A;

// A planar frame in one buffer, each plane's rows padded by a few samples
// that hold kPadding.
class PlanarImage {
  public:
    PlanarImage(const convert::PlanarFormat& format, int luma_pad, int chroma_pad);

    const convert::PlanarFormat& format() const { return format_; }
    convert::Planes planes();
    convert::ConstPlanes planes() const;
    uint8_t* data() { return bytes_.data(); }

    // Sample i of row y of plane p (0 luma, 1 U, 2 V), as a word.
    uint32_t Get(int p, int y, int i) const;
    void Set(int p, int y, int i, uint32_t value);
    int width(int p) const { return p == 0 ? format_.width : format_.chroma_width(); }
    int height(int p) const { return p == 0 ? format_.height : format_.chroma_height(); }

    // The samples of each plane, rows end to end without padding: the
    // frame's bytes in a YUV4MPEG2 stream.
    std::vector<uint8_t> Contiguous() const;

    // Whether the samples equal `other`'s, and the padding is still kPadding
    // (gtest assertions).
    void ExpectSamplesOf(const PlanarImage& other) const;
    void ExpectPaddingIntact() const;

  private:
    convert::PlanarFormat format_;
    ptrdiff_t luma_stride_;
    ptrdiff_t chroma_stride_;
    std::vector<uint8_t> bytes_;
};

// The frame's samples as packed YUY2 rows, chroma widened as the packed path
// widens it; deeper samples by their top eight bits.
Image Packed(const PlanarImage& frame);

// A woven picture (a block that moves between the fields over a textured
// background) at the format's depth, its low bits random, with a share of
// the extremes and of words above the depth's maximum, and chroma at times
// at check mode's neutral or selected value.
PlanarImage WovenPlanar(const convert::PlanarFormat& format, std::mt19937& random, int number);

// What the filter must give for `source` whose mark map (a byte for each
// macropixel, width / 2 a row) is `marks`: each selected macropixel of rows
// 1 .. height - 2 blended at full depth (the words as they are, garbage
// above the depth included) or, in check mode, its chroma painted from row
// 2 down at the depth's scale; 4:2:0 chroma through its widened copies and
// their rounded mean. Returns the changed count beside it.
std::pair<PlanarImage, int64_t> ExpectedPlanar(const PlanarImage& source,
                                               const std::vector<uint8_t>& marks, bool checkmode);

}  // namespace testing_support

// The engine's setup from the parameters: the squared thresholds and the
// branch, through whole frames of the core.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/kestrova_core.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"

namespace {

using kestrova::FilterParams;
using testing_support::Image;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

struct Filtered {
    Image out;
    std::vector<uint8_t> marks;
};

Filtered Filter(const Image& source, const FilterParams& params) {
    kestrova::KestrovaCore core(source.width, source.height, params);
    Filtered filtered{testing_support::MakeImage(source.width, source.height), {}};
    core.FilterFrame(source.bytes.data(), source.row_bytes(), filtered.out.bytes.data(),
                     filtered.out.row_bytes());
    filtered.marks = testing_support::MarkEntries(core.mark_map);
    return filtered;
}

// Rows alternating in Y0 and Y1 by `amplitude(m)` in macropixel m, around
// 100, over flat chroma.
template <class Amplitude>
Image Combed(int mask_pitch, int height, Amplitude amplitude) {
    Image image = testing_support::MakeImage(2 * mask_pitch, height, 128);
    for (int y = 0; y < height; ++y) {
        for (int m = 0; m < mask_pitch; ++m) {
            const uint8_t luma = uint8_t(100 + (y % 2 ? amplitude(m) : 0));
            image.row(y)[4 * m] = image.row(y)[4 * m + 2] = luma;
        }
    }
    return image;
}

struct SquareCase {
    int32_t pass;
    int32_t square;
};

TEST(SquareThreshold, SquaresInSixtyFourBitsLimitedToInt32Max) {
    for (const SquareCase c : {SquareCase{0, 0}, SquareCase{48, 2304}, SquareCase{-48, 2304},
                               SquareCase{46340, 2147395600}, SquareCase{-46340, 2147395600},
                               SquareCase{46341, kInt32Max}, SquareCase{-46341, kInt32Max},
                               SquareCase{kInt32Max, kInt32Max}, SquareCase{kInt32Min, kInt32Max}})
        EXPECT_EQ(kestrova::SquareThreshold(c.pass), c.square) << "pass " << c.pass;
}

// 46341 squared does not fit 32 bits: limited, no score is above it; wrapped,
// it would be negative and every macropixel a seed.
TEST(SquareThreshold, APass1BeyondTheSquareRootOfInt32MaxSelectsNothing) {
    const Image combed = Combed(24, 16, [](int) { return 100; });
    ASSERT_NE(Filter(combed, FilterParams{}).out.bytes, combed.bytes);
    for (const int32_t pass1 : {46341, -46341, kInt32Min}) {
        const Filtered filtered = Filter(combed, FilterParams{pass1, 34, 4, false});
        EXPECT_EQ(filtered.out.bytes, combed.bytes) << "pass1 " << pass1;
        EXPECT_EQ(filtered.marks, std::vector<uint8_t>(filtered.marks.size(), 0))
            << "pass1 " << pass1;
    }
}

// A strong comb in macropixels 6 to 9 seeds (scores of 240000) and a weak one
// in 3 to 5 and 10 to 12 (1536, between 34 and 48 squared) only grows: regions
// reach it in the hysteresis branch, which a negative pass2 chooses as a
// positive one does, and not in the seed-only branch of pass2 0.
TEST(MarkMapSetupFor, ANegativePass2GrowsRegionsOverItsSquare) {
    const Image image =
        Combed(16, 16, [](int m) { return m >= 6 && m <= 9 ? 100 : (m >= 3 && m <= 12 ? 8 : 0); });
    struct Case {
        int32_t pass2;
        const char* row5;
    };
    const char* const grown = ". . . 7 7 7 7 7 7 7 7 7 7 . . .\n";
    const std::vector<uint8_t> grown_out = Filter(image, FilterParams{48, 34, 0, false}).out.bytes;
    for (const Case c :
         {Case{34, grown}, Case{-34, grown}, Case{0, ". . . . . . 7 7 7 7 . . . . . .\n"}}) {
        const Filtered filtered = Filter(image, FilterParams{48, c.pass2, 0, false});
        EXPECT_EQ(testing_support::FormatMarks(filtered.marks.data() + 5 * 16, 16, 1), c.row5)
            << "pass2 " << c.pass2;
        if (c.pass2 != 0) {
            EXPECT_EQ(filtered.out.bytes, grown_out) << "pass2 " << c.pass2;
        }
    }
}

}  // namespace

// The engine's setup from the parameters, through whole frames of the core.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/kestrova_core.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"

namespace {

using kestrova::FilterParams;
using testing_support::Image;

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

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <tuple>

#include "core/kestrova_core.h"
#include "markmap/markmap.h"
#include "tests/support/checked.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"

namespace {

using testing_support::Image;
using testing_support::MakeImage;

// A scored entry becomes 0 or 1, so one that still holds 7 or 9 was not written. ScoreIs fails on
// such an entry instead of taking it for a result.
constexpr uint8_t kStaleMark = 7;
constexpr uint8_t kStaleGrow = 9;

struct Scored {
    std::vector<uint8_t> seeds;  // the mark map after ComputeScores
    std::vector<uint8_t> grow;
};

// Scores `image`, whose rows lie `stride` bytes apart (0: tightly), in a map
// whose entries hold stale values beforehand, as a previous frame might have
// left them. Rows padded to a wider stride carry garbage in the padding.
Scored Score(const Image& image, int32_t pass1_sq, int32_t pass2_sq, int stride = 0) {
    const int mask_pitch = image.row_bytes() / 4;
    kestrova::MarkMap map = testing_support::MakeMap(
        testing_support::MapSetup(mask_pitch, image.height, pass1_sq, pass2_sq));
    const size_t entries = size_t(mask_pitch) * size_t(image.height);
    testing_support::SetMarks(map, std::vector<uint8_t>(entries, kStaleMark));
    testing_support::SetGrow(map, std::vector<uint8_t>(entries, kStaleGrow));
    if (stride == 0) stride = image.row_bytes();
    // The extra byte keeps the vector from being empty at height 0, where data() might otherwise
    // be null.
    std::vector<uint8_t> rows(size_t(stride) * size_t(image.height) + 1, 0xC3);
    for (int y = 0; y < image.height; ++y)
        std::copy(image.row(y), image.row(y) + image.row_bytes(), rows.data() + y * stride);
    map.ComputeScores(rows.data(), stride);
    return {testing_support::MarkEntries(map), testing_support::GrowEntries(map)};
}

// The score of macropixel (x, y) is exactly `score`: it is above score - 1
// (a seed) and not above score (no grow byte).
testing::AssertionResult ScoreIs(const Image& image, int x, int y, int32_t score) {
    // For a score of 60000 the thresholds are 59999 and 60000: 60000 > 59999 sets the seed byte,
    // and 60000 > 60000 is false, so the grow byte is 0. A score one lower or one higher flips one
    // of the two.
    const Scored out = Score(image, score - 1, score);
    const size_t i = size_t(y * (image.row_bytes() / 4) + x);
    if (out.seeds[i] == 1 && out.grow[i] == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the score at " << x << ", " << y << " is "
                                       << (out.seeds[i] == 1 ? "above " : "at most ") << score;
}

// The copy goes by the length of each given row, so a row must hold exactly two bytes per pixel:
// 16 for width 8.
Image FromRows(int width, std::initializer_list<std::vector<uint8_t>> rows) {
    Image image = MakeImage(width, int(rows.size()));
    int y = 0;
    for (const auto& row : rows)
        std::copy(row.begin(), row.end(), image.row(y++));
    return image;
}

TEST(CombScore, WorkedExample) {
    const Image image = FromRows(
        8, {{50, 128, 50, 128, 40, 100, 40, 128, 20, 128, 20, 128, 90, 128, 50, 128},
            {150, 128, 150, 128, 80, 110, 80, 128, 230, 128, 230, 128, 90, 128, 150, 128},
            {50, 128, 50, 128, 120, 120, 120, 128, 20, 128, 20, 128, 90, 128, 50, 128},
            {150, 128, 150, 128, 160, 130, 160, 128, 230, 128, 230, 128, 90, 128, 150, 128},
            {50, 128, 50, 128, 200, 140, 200, 128, 20, 128, 20, 128, 90, 128, 50, 128}});
    // Column 1 is a ramp. Its Y0 lane 40, 80, 120 gives -1600 - 900 = -2500 and its U lane 100,
    // 110, 120 gives -100 - 56 = -156, so the comb value is 6 * -2500 + 2 * -156 = -15312. It is
    // the same in all three rows, so rows 1 and 2 score 3 and 4 times as much.
    const int32_t scores[3][4] = {
        {60000, -15312, -128616, 0}, {180000, -45936, -385848, 0}, {240000, -61248, -514464, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(ScoreIs(image, x, y, scores[y][x]));

    // Only column 0 is above the thresholds; the others score 0 or less. Five rows give three
    // scored ones, so the last two stay stale in both maps.
    const Scored out = Score(image, 2304, 1156);
    const std::vector<uint8_t> seeds = {1,          0,          0,          0,
                                        1,          0,          0,          0,
                                        1,          0,          0,          0,  //
                                        kStaleMark, kStaleMark, kStaleMark, kStaleMark,
                                        kStaleMark, kStaleMark, kStaleMark, kStaleMark};
    const std::vector<uint8_t> grow = {1,          0,          0,          0,
                                       1,          0,          0,          0,
                                       1,          0,          0,          0,  //
                                       kStaleGrow, kStaleGrow, kStaleGrow, kStaleGrow,
                                       kStaleGrow, kStaleGrow, kStaleGrow, kStaleGrow};
    EXPECT_EQ(out.seeds, seeds);
    EXPECT_EQ(out.grow, grow);
}

struct CombCase {
    const char* what;
    std::array<uint8_t, 4> r0, r1, r2;
    // Weighted sum of the lane terms: 6 for Y0, 2 for U and 2 for V. Y1 has no weight.
    int32_t comb_value;
};

// GoogleTest finds this through the namespace of CombCase, so the two must stay together.
void PrintTo(const CombCase& c, std::ostream* os) {
    *os << c.what;
}

class CombValue : public testing::TestWithParam<CombCase> {};

// A frame of three rows scores row 0 with the comb value alone.
TEST_P(CombValue, OfThreeRows) {
    const CombCase& c = GetParam();
    const Image image = FromRows(
        2, {{c.r0.begin(), c.r0.end()}, {c.r1.begin(), c.r1.end()}, {c.r2.begin(), c.r2.end()}});
    EXPECT_TRUE(ScoreIs(image, 0, 0, c.comb_value)) << c.what;
}

// In the wrapping case both differences are -210, and 44100 becomes 44100 - 65536 = -21436 in 16
// bits, times 6 is -128616. In the saturating case 255 * 129 = 32895 wraps to -32641, and v is
// 1984 + 248 = 2232; the difference -34873 is clamped to -32768, times 6 is -196608.
INSTANTIATE_TEST_SUITE_P(
    Lanes, CombValue,
    testing::Values(
        CombCase{"flat", {90, 128, 90, 128}, {90, 128, 90, 128}, {90, 128, 90, 128}, 0},
        CombCase{"luma alternating by 100",
                 {50, 128, 50, 128},
                 {150, 128, 150, 128},
                 {50, 128, 50, 128},
                 60000},
        CombCase{
            "t * u wraps", {20, 128, 20, 128}, {230, 128, 230, 128}, {20, 128, 20, 128}, -128616},
        CombCase{"g saturates at -32768",
                 {255, 128, 0, 128},
                 {0, 128, 0, 128},
                 {129, 128, 0, 128},
                 -196608},
        CombCase{"Y1 alone does not count",
                 {90, 128, 50, 128},
                 {90, 128, 150, 128},
                 {90, 128, 50, 128},
                 0},
        CombCase{
            "U alone, weight 2", {90, 50, 90, 128}, {90, 150, 90, 128}, {90, 50, 90, 128}, 20000},
        CombCase{
            "V alone, weight 2", {90, 128, 90, 50}, {90, 128, 90, 150}, {90, 128, 90, 50}, 20000},
        CombCase{
            "steady ramp", {40, 100, 40, 128}, {80, 110, 80, 128}, {120, 120, 120, 128}, -15312}));

TEST(CombScore, ScoresDownAnAlternatingColumn) {
    Image image = MakeImage(2, 8);
    for (int y = 0; y < 8; ++y) {
        const uint8_t luma = y % 2 ? 150 : 50;
        const uint8_t row[4] = {luma, 128, luma, 128};
        std::copy(row, row + 4, image.row(y));
    }
    // Both differences change sign together from row to row, so each comb value is 60000. A score
    // adds twice the value one row up and once the value two rows up, which makes 1, 3 and then 4
    // times 60000.
    const int32_t scores[] = {60000, 180000, 240000, 240000, 240000, 240000};
    for (int y = 0; y < 6; ++y)
        EXPECT_TRUE(ScoreIs(image, 0, y, scores[y]));
}

TEST(CombScore, ScoreEqualToThresholdIsNoSeed) {
    // Comb of 1 in Y0 and U and of 2 in V: 6 + 2 + 8 = 16 = 4 * 4.
    const Image image = FromRows(2, {{10, 10, 0, 10}, {11, 11, 0, 12}, {10, 10, 0, 10}});
    // Takes the threshold before squaring: 4 gives 16, and 16 > 16 is false. The grow threshold of
    // 0 plays no part, as only seeds is read.
    const auto seed = [&](int32_t pass1) {
        return Score(image, kestrova::SquareThreshold(pass1), 0).seeds[0];
    };
    EXPECT_EQ(seed(4), 0);
    EXPECT_EQ(seed(3), 1);
    EXPECT_EQ(seed(-3), 1);
}

TEST(CombScore, WritesOnlyRowsWithThreeRowsBelowThemInclusive) {
    for (int height : {0, 1, 2, 3, 4, 7}) {
        const Scored out = Score(testing_support::RandomImage(10, height, 7), 48, 0);
        const int mask_pitch = 5;
        for (int y = 0; y < height; ++y) {
            const bool scored = y < height - 2;
            for (int x = 0; x < mask_pitch; ++x) {
                const size_t i = size_t(y * mask_pitch + x);
                if (scored) {
                    EXPECT_TRUE(out.seeds[i] <= 1 && out.grow[i] <= 1)
                        << "height " << height << " row " << y;
                } else {
                    EXPECT_EQ(out.seeds[i], kStaleMark) << "height " << height << " row " << y;
                    EXPECT_EQ(out.grow[i], kStaleGrow) << "height " << height << " row " << y;
                }
            }
        }
    }
}

// The six lane steps written out in plain integers.
int32_t ReferenceLaneTerm(int r0, int r1, int r2) {
    const auto sat = [](int v) { return std::clamp(v, -32768, 32767); };
    // Keeps the low 16 bits and reads them as signed, so 44100 becomes -21436.
    const auto wrap = [](int v) { return int(int16_t(uint16_t(uint32_t(v) & 0xFFFF))); };
    const int d = sat(r0 - r2);
    // The shift rounds down, so the sign of an odd d matters: 5 gives 2 * 5 = 10, but -5 gives -3
    // * -5 = 15. For byte input q stays within 0 .. 32640 and does not wrap.
    const int q = wrap((d >> 1) * d);
    // Positive when the middle row lies beyond both neighbours, negative when it lies between
    // them; from 32768 up the product wraps to a negative value.
    const int p = wrap(sat(r0 - r1) * sat(r2 - r1));
    const int v = sat((q >> 2) + (q >> 5));
    return sat(p - v);
}

// Every score of random frames, computed column by column from the lane
// steps, read at a stride wider than the rows as well as at the row size.
// The last frame is as wide as a few vector strips and tall enough for the
// scores to be computed in several bands of rows.
TEST(CombScore, MatchesColumnByColumnReferenceOnRandomFrames) {
    struct Size {
        int width, height;
    };
    static constexpr Size kSizes[] = {{11, 8}, {13, 13}, {15, 18}, {17, 23}, {82, 75}};
    for (uint32_t seed = 1; seed <= std::size(kSizes); ++seed) {
        const auto [width, height] = kSizes[seed - 1];
        const Image image = testing_support::RandomImage(width, height, seed);
        const int mask_pitch = width / 2;
        std::vector<uint8_t> seeds(size_t(mask_pitch * height), kStaleMark);
        std::vector<uint8_t> grow(size_t(mask_pitch * height), kStaleGrow);
        for (int m = 0; m < mask_pitch; ++m) {
            int32_t f1 = 0, f2 = 0;
            for (int y = 0; y + 2 < height; ++y) {
                int32_t g[4];
                for (int lane = 0; lane < 4; ++lane)
                    g[lane] = ReferenceLaneTerm(image.row(y)[4 * m + lane],
                                                image.row(y + 1)[4 * m + lane],
                                                image.row(y + 2)[4 * m + lane]);
                const int32_t f = 6 * g[0] + 2 * g[1] + 2 * g[3];
                const int32_t score = f + 2 * f1 + f2;
                ASSERT_TRUE(ScoreIs(image, m, y, score)) << "seed " << seed;
                seeds[size_t(y * mask_pitch + m)] = score > 1600 ? 1 : 0;
                grow[size_t(y * mask_pitch + m)] = score > -1000 ? 1 : 0;
                f2 = f1;
                f1 = f;
            }
        }
        for (int stride : {0, image.row_bytes() + 7, 2 * image.row_bytes()}) {
            const Scored out = Score(image, 1600, -1000, stride);
            EXPECT_EQ(out.seeds, seeds) << "seed " << seed << " stride " << stride;
            EXPECT_EQ(out.grow, grow) << "seed " << seed << " stride " << stride;
        }
    }
}

// Every byte triple (r0, r1, r2) in the Y0 lane at every level, through the
// kernel: its comb value is 6 times the lane term, since U and V are flat and
// Y1 does not count. Two rows are scored, so that every triple is met both as
// the first of a band and as one that follows it: rows 0 .. 3 hold r2, r0,
// r1, r2, giving the triples (r2, r0, r1) and (r0, r1, r2).
TEST(CombScore, LaneTermOfEveryByteTriple) {
    constexpr int kCount = 256 * 256;  // r1 and r2; one call per r0
    std::vector<uint8_t> rows(4 * 4 * size_t(kCount));
    uint8_t* const y0[4] = {rows.data(), rows.data() + 4 * kCount, rows.data() + 8 * kCount,
                            rows.data() + 12 * kCount};
    for (int m = 0; m < kCount; ++m) {
        for (uint8_t* row : y0)
            row[4 * m + 1] = row[4 * m + 3] = 128;
        y0[0][4 * m] = y0[3][4 * m] = uint8_t(m);
        y0[2][4 * m] = uint8_t(m >> 8);
    }
    std::vector<int32_t> first(kCount), second(kCount);
    std::vector<int32_t> comb2(kCount), comb1(kCount);
    std::vector<uint8_t> seeds(2 * size_t(kCount)), grow(2 * size_t(kCount));
    // The levels inside: each triple's expected value is worked out once.
    for (int r0 = 0; r0 < 256; ++r0) {
        for (int m = 0; m < kCount; ++m) {
            y0[1][4 * m] = uint8_t(r0);
            first[size_t(m)] = 6 * ReferenceLaneTerm(m & 255, r0, m >> 8);
            second[size_t(m)] = 6 * ReferenceLaneTerm(r0, m >> 8, m & 255);
        }
        testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
            std::fill(comb1.begin(), comb1.end(), 0);
            std::fill(comb2.begin(), comb2.end(), 0);
            kestrova::CombKernelsFor(level).score_rows(rows.data(), 4 * ptrdiff_t{kCount}, kCount,
                                                       2, comb1.data(), comb2.data(), 0, 0,
                                                       seeds.data(), grow.data(), kCount);
            for (const auto& [comb, expected, triple] : {std::tuple{&comb2, &first, "r2 r0 r1"},
                                                         std::tuple{&comb1, &second, "r0 r1 r2"}}) {
                const auto wrong = std::mismatch(comb->begin(), comb->end(), expected->begin());
                ASSERT_TRUE(wrong.first == comb->end())
                    << "rows " << triple << ": r0 " << r0 << " r1 "
                    << (wrong.first - comb->begin()) / 256 << " r2 "
                    << (wrong.first - comb->begin()) % 256;
            }
        });
        if (HasFatalFailure()) return;
    }
}

}  // namespace

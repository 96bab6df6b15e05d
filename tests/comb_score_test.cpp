#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "plugin/kestrova_core.h"
#include "tests/support/frames.h"

namespace {

using kestrova::FilterParams;
using kestrova::KestrovaCore;
using testing_support::Image;
using testing_support::MakeImage;

constexpr uint8_t kStaleMark = 7;
constexpr int32_t kStaleScore = 12345;

struct Scored {
    std::vector<int32_t> scores;
    std::vector<uint8_t> marks;
};

// Scores `image` on a core whose maps hold stale values beforehand, as a
// previous frame might have left them.
Scored Score(const Image& image, int32_t pass1) {
    KestrovaCore core(image.width, image.height, FilterParams{pass1, 34, 4, false});
    const size_t entries = size_t(core.mask_pitch) * size_t(core.height);
    std::fill_n(core.mark_map.get(), entries, kStaleMark);
    std::fill_n(core.score_map.get(), entries, kStaleScore);
    core.SquareThresholds();
    core.ComputeScores(image.bytes.data(), image.row_bytes(), core.mark_map.get());
    return {{core.score_map.get(), core.score_map.get() + entries},
            {core.mark_map.get(), core.mark_map.get() + entries}};
}

// One macropixel column, rows given as Y0 U Y1 V.
Image Column(std::initializer_list<std::array<uint8_t, 4>> rows) {
    Image image = MakeImage(2, int(rows.size()));
    int y = 0;
    for (const auto& row : rows)
        std::copy(row.begin(), row.end(), image.row(y++));
    return image;
}

TEST(CombScore, WorkedExample) {
    const uint8_t rows[5][16] = {
        {50, 128, 50, 128, 40, 100, 40, 128, 20, 128, 20, 128, 90, 128, 50, 128},
        {150, 128, 150, 128, 80, 110, 80, 128, 230, 128, 230, 128, 90, 128, 150, 128},
        {50, 128, 50, 128, 120, 120, 120, 128, 20, 128, 20, 128, 90, 128, 50, 128},
        {150, 128, 150, 128, 160, 130, 160, 128, 230, 128, 230, 128, 90, 128, 150, 128},
        {50, 128, 50, 128, 200, 140, 200, 128, 20, 128, 20, 128, 90, 128, 50, 128},
    };
    Image image = MakeImage(8, 5);
    for (int y = 0; y < 5; ++y)
        std::copy(rows[y], rows[y] + 16, image.row(y));

    const Scored out = Score(image, 48);
    const std::vector<int32_t> expected_scores = {
        60000,       -15312,      -128616,     0,            //
        180000,      -45936,      -385848,     0,            //
        240000,      -61248,      -514464,     0,            //
        kStaleScore, kStaleScore, kStaleScore, kStaleScore,  //
        kStaleScore, kStaleScore, kStaleScore, kStaleScore};
    const std::vector<uint8_t> expected_marks = {1,          0,          0,          0,
                                                 1,          0,          0,          0,
                                                 1,          0,          0,          0,  //
                                                 kStaleMark, kStaleMark, kStaleMark, kStaleMark,
                                                 kStaleMark, kStaleMark, kStaleMark, kStaleMark};
    EXPECT_EQ(out.scores, expected_scores);
    EXPECT_EQ(out.marks, expected_marks);
}

struct CombCase {
    const char* what;
    std::array<uint8_t, 4> r0, r1, r2;
    int32_t comb_value;
};

void PrintTo(const CombCase& c, std::ostream* os) {
    *os << c.what;
}

class CombValue : public testing::TestWithParam<CombCase> {};

// A frame of three rows scores row 0 with the comb value alone.
TEST_P(CombValue, OfThreeRows) {
    const CombCase& c = GetParam();
    const Scored out = Score(Column({c.r0, c.r1, c.r2}), 0);
    EXPECT_EQ(out.scores[0], c.comb_value) << c.what;
}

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
    const Scored out = Score(image, 48);
    EXPECT_EQ(std::vector<int32_t>(out.scores.begin(), out.scores.begin() + 6),
              (std::vector<int32_t>{60000, 180000, 240000, 240000, 240000, 240000}));
}

TEST(CombScore, ScoreEqualToThresholdIsNoSeed) {
    // Comb of 1 in Y0 and U and of 2 in V: 6 + 2 + 8 = 16 = 4 * 4.
    const Image image = Column({{10, 10, 0, 10}, {11, 11, 0, 12}, {10, 10, 0, 10}});
    EXPECT_EQ(Score(image, 4).scores[0], 16);
    EXPECT_EQ(Score(image, 4).marks[0], 0);
    EXPECT_EQ(Score(image, 3).marks[0], 1);
    EXPECT_EQ(Score(image, -3).marks[0], 1);
}

TEST(CombScore, WritesOnlyRowsWithThreeRowsBelowThemInclusive) {
    for (int height : {0, 1, 2, 3, 4, 7}) {
        const Scored out = Score(testing_support::RandomImage(10, height, 7), 48);
        const int mask_pitch = 5;
        for (int y = 0; y < height; ++y) {
            const bool scored = y < height - 2;
            for (int x = 0; x < mask_pitch; ++x) {
                const size_t i = size_t(y * mask_pitch + x);
                if (scored) {
                    EXPECT_TRUE(out.marks[i] <= 1) << "height " << height << " row " << y;
                } else {
                    EXPECT_EQ(out.marks[i], kStaleMark) << "height " << height << " row " << y;
                    EXPECT_EQ(out.scores[i], kStaleScore) << "height " << height << " row " << y;
                }
            }
        }
    }
}

// The six lane steps written out in plain integers, column by column.
int32_t ReferenceLaneTerm(int r0, int r1, int r2) {
    const auto sat = [](int v) { return std::clamp(v, -32768, 32767); };
    const auto wrap = [](int v) { return int(int16_t(uint16_t(uint32_t(v) & 0xFFFF))); };
    const int d = sat(r0 - r2);
    const int q = wrap((d >> 1) * d);
    const int p = wrap(sat(r0 - r1) * sat(r2 - r1));
    const int v = sat((q >> 2) + (q >> 5));
    return sat(p - v);
}

TEST(CombScore, MatchesColumnByColumnReferenceOnRandomFrames) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const int width = 2 * int(seed) + 9, height = 3 + int(seed) * 5;
        const Image image = testing_support::RandomImage(width, height, seed);
        const Scored out = Score(image, 40);
        const int mask_pitch = width / 2;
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
                ASSERT_EQ(out.scores[size_t(y * mask_pitch + m)], score)
                    << "seed " << seed << " row " << y << " macropixel " << m;
                ASSERT_EQ(out.marks[size_t(y * mask_pitch + m)], score > 1600 ? 1 : 0);
                f2 = f1;
                f1 = f;
            }
        }
    }
}

}  // namespace

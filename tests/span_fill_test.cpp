#include <gtest/gtest.h>

#include <algorithm>

#include "plugin/kestrova_core.h"
#include "tests/support/frames.h"

namespace {

using kestrova::FilterParams;
using kestrova::KestrovaCore;
using testing_support::FormatMarks;
using testing_support::ParseMarks;

// A core of mask_pitch x height macropixels with prepared maps.
struct Maps {
    KestrovaCore core;

    Maps(int mask_pitch, int height, int32_t pass2)
        : core(2 * mask_pitch, height, FilterParams{48, pass2, 4, false}) {
        core.SquareThresholds();
    }
    void SetScores(const std::vector<int32_t>& scores) {
        std::copy(scores.begin(), scores.end(), core.score_map.get());
    }
    void SetMarks(const std::vector<uint8_t>& marks) {
        std::copy(marks.begin(), marks.end(), core.mark_map.get());
    }
    std::string Marks() const {
        return FormatMarks(core.mark_map.get(), core.mask_pitch, core.height);
    }
    // Every fill starts at ring position 0, so without overflow the read
    // position ends at the number of runs taken.
    long RunsTaken() const { return core.ring_read - core.span_ring.get(); }
};

TEST(SpanFill, GrowRegionWorkedExample) {
    Maps maps(8, 7, 20);                                                    // pass2_sq 400
    std::vector<int32_t> scores = {100, 700, 700, 100, 100, 100, 100, 100,  //
                                   100, 700, 100, 700, 700, 700, 100, 700,  //
                                   100, 700, 700, 950, 400, 700, 100, 100,  //
                                   700, 100, 100, 700, 100, 700, 700, 100,  //
                                   100, 100, 100, 100, 100, 100, 100, 950};
    scores.resize(8 * 7, 0);
    maps.SetScores(scores);
    maps.core.mark_map[2 * 8 + 3] = kestrova::MARK_SEED;
    maps.core.mark_map[4 * 8 + 7] = kestrova::MARK_SEED;

    maps.core.GrowRegion(3, 2);
    EXPECT_EQ(maps.RunsTaken(), 7);
    maps.core.GrowRegion(7, 4);
    EXPECT_EQ(maps.RunsTaken(), 1);
    EXPECT_EQ(maps.core.ring_read, maps.core.ring_write);

    // (4, 2) scores exactly 400; (0, 3) touches only at a corner.
    EXPECT_EQ(maps.Marks(), FormatMarks(ParseMarks({". 3 3 . . . . .",  //
                                                    ". 3 . 3 3 3 . .",  //
                                                    ". 3 3 3 . 3 . .",  //
                                                    ". . . 3 . 3 3 .",  //
                                                    ". . . . . . . 3",  //
                                                    ". . . . . . . .",  //
                                                    ". . . . . . . ."})
                                            .data(),
                                        8, 7));
}

TEST(SpanFill, SpreadRepairWorkedExample) {
    Maps maps(8, 7, 20);
    maps.SetMarks(ParseMarks({". 3 3 3 . . . .",  //
                              ". 3 . 3 3 3 . .",  //
                              ". 3 3 3 . 3 . 7",  //
                              "3 . . 3 . 3 3 3",  //
                              ". . . 1 . . . .",  //
                              ". . . . . . . .",  //
                              ". . . . . . . ."}));
    maps.core.SpreadRepair(3, 1);
    EXPECT_EQ(maps.RunsTaken(), 8);
    EXPECT_EQ(maps.Marks(), FormatMarks(ParseMarks({". 7 7 7 . . . .",  //
                                                    ". 7 . 7 7 7 . .",  //
                                                    ". 7 7 7 . 7 . 7",  //
                                                    "3 . . 7 . 7 7 7",  //
                                                    ". . . 1 . . . .",  //
                                                    ". . . . . . . .",  //
                                                    ". . . . . . . ."})
                                            .data(),
                                        8, 7));
}

TEST(SpanFill, SeedIsMarkedWhateverItsScore) {
    Maps maps(4, 4, 20);
    std::vector<int32_t> scores(16, 0);
    scores[1 * 4 + 2] = 401;  // right of the seed
    scores[2 * 4 + 1] = 401;  // below the seed
    maps.SetScores(scores);
    maps.core.mark_map[1 * 4 + 1] = kestrova::MARK_SEED;
    maps.core.GrowRegion(1, 1);
    EXPECT_EQ(maps.Marks(),
              FormatMarks(ParseMarks({". . . .", ". 3 3 .", ". 3 . .", ". . . ."}).data(), 4, 4));
}

// A negative threshold lets every score qualify: the fill covers the whole
// map, widening to both row ends and scanning rows 0 and height - 1 on one side.
TEST(SpanFill, FloodStaysInsideTheMap) {
    for (const auto& [x, row] : {std::pair{0, 0}, std::pair{5, 3}, std::pair{2, 5}}) {
        Maps maps(6, 6, 0);
        maps.core.pass2_sq = -1;
        maps.core.GrowRegion(x, row);
        EXPECT_EQ(std::count(maps.core.mark_map.get(), maps.core.mark_map.get() + 36, 3), 36)
            << "seed " << x << ", " << row;
    }
}

// Row 5 qualifies whole, the other rows at odd columns only: the first run
// queues one run per odd column above and below it.
class RingOverflow : public testing::TestWithParam<int> {};

TEST_P(RingOverflow, LosesTheOldestRuns) {
    const int mask_pitch = GetParam();
    const int height = 12;
    Maps maps(mask_pitch, height, 0);
    maps.core.pass2_sq = 10;
    std::vector<int32_t> scores(size_t(mask_pitch * height), 0);
    for (int row = 0; row < 10; ++row)
        for (int x = 0; x < mask_pitch; ++x)
            if (row == 5 || x % 2 == 1) scores[size_t(row * mask_pitch + x)] = 20;
    maps.SetScores(scores);
    maps.core.mark_map[5 * mask_pitch + 1] = kestrova::MARK_SEED;
    maps.core.GrowRegion(1, 5);

    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < mask_pitch; ++x) {
            bool marked = row == 5;
            if (row != 5 && row < 10 && x % 2 == 1) {
                if (mask_pitch == 1022) marked = true;
                if (mask_pitch == 1026) marked = row > 5 && x >= 1023;
            }
            ASSERT_EQ(maps.core.mark_map[size_t(row * mask_pitch + x)], marked ? 3 : 0)
                << "mask_pitch " << mask_pitch << " at " << x << ", " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MaskPitch, RingOverflow, testing::Values(1022, 1024, 1026));

TEST(SpanFill, QueuesMaximalRunsCutAtTheIntervalEnds) {
    Maps maps(10, 3, 20);
    std::vector<int32_t> scores(30, 0);
    for (int x : {0, 1, 2, 4, 7, 8, 9})
        scores[size_t(10 + x)] = 500;
    maps.SetScores(scores);
    maps.core.ring_read = maps.core.ring_write = maps.core.span_ring.get();
    maps.core.PushScoreSpans(1, 8, 1, 0);
    ASSERT_EQ(maps.core.ring_write - maps.core.span_ring.get(), 3);
    const auto span = [&](int i) {
        const kestrova::Span& s = maps.core.span_ring[size_t(i)];
        return std::vector<int>{s.x_first, s.x_last, s.row, s.from_row};
    };
    EXPECT_EQ(span(0), (std::vector<int>{1, 2, 1, 0}));
    EXPECT_EQ(span(1), (std::vector<int>{4, 4, 1, 0}));
    EXPECT_EQ(span(2), (std::vector<int>{7, 8, 1, 0}));

    maps.core.PushScoreSpans(5, 4, 1, 0);  // empty interval
    maps.core.PushScoreSpans(5, 6, 1, 0);  // nothing qualifies
    EXPECT_EQ(maps.core.ring_write - maps.core.span_ring.get(), 3);
}

}  // namespace

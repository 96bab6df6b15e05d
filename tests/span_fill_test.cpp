/*
 * Checks the fills that grow marks from a seed and spread a repair over marked macropixels,
 * working run by run through a ring of queued spans. Maps supplies the grow bytes and marks
 * directly, so no image is needed. GrowRegion and SpreadRepair are judged by the marks they leave
 * and by the number of runs they take from the ring, PushScoreSpans by the spans it queues.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "markmap/markmap.h"
#include "tests/support/checked.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"

namespace {

using testing_support::FormatMarks;
using testing_support::ParseMarks;

// Puts an expected picture through ParseMarks and FormatMarks, so that it is compared in the
// layout FormatMarks gives. `pitch` is the number of marks in a row.
std::string Table(std::initializer_list<const char*> rows, int pitch) {
    return FormatMarks(ParseMarks(rows).data(), pitch, int(rows.size()));
}

// A map of mask_pitch x height macropixels whose grow bytes come from a table
// of scores, as ComputeScores would set them against pass2_sq. The fills run
// the kernels of `level`: every test runs at every level this CPU has.
struct Maps {
    // Must stay declared before `run`, whose constructor uses it.
    kestrova::MarkMap map;
    testing_support::SelectionRun run;

    Maps(int mask_pitch, int height, int32_t pass2_sq, kestrova::CpuLevel level)
        : map(testing_support::MakeMap(testing_support::MapSetup(mask_pitch, height, 900, pass2_sq),
                                       level)),
          run(map, level) {}
    void SetScores(const std::vector<int32_t>& scores) {
        std::vector<uint8_t> grow;
        // The test is strict: against a pass2_sq of 400, a score of 400 does not qualify and 401
        // does.
        for (int32_t score : scores)
            grow.push_back(score > map.setup().pass2_sq ? 1 : 0);
        testing_support::SetGrow(map, grow);
    }
    std::string Marks() const { return testing_support::Marks(map); }
    // Every fill starts at ring position 0, so without overflow the read
    // position ends at the number of runs taken.
    long RunsTaken() const { return long(run.ring_read()); }
};

// The first region consists of seven runs, as many as are taken: x 1-2 in row 0, 1 and 3-5 in row
// 1, 1-3 and 5 in row 2, 3 and 5-6 in row 3. (7, 1) qualifies but has no qualifying neighbour at
// its sides, so it stays unmarked. The second seed is reached only by a corner and needs a fill of
// its own, which takes one run.
TEST(SpanFill, GrowRegionWorkedExample) {
    testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
        Maps maps(8, 7, 400, level);
        std::vector<int32_t> scores = {100, 700, 700, 100, 100, 100, 100, 100,  //
                                       100, 700, 100, 700, 700, 700, 100, 700,  //
                                       100, 700, 700, 950, 400, 700, 100, 100,  //
                                       700, 100, 100, 700, 100, 700, 700, 100,  //
                                       100, 100, 100, 100, 100, 100, 100, 950};
        scores.resize(8 * 7, 0);
        maps.SetScores(scores);
        maps.map.marks(2)[3] = kestrova::MARK_SEED;
        maps.map.marks(4)[7] = kestrova::MARK_SEED;

        maps.run.GrowRegion(3, 2);
        EXPECT_EQ(maps.RunsTaken(), 7);
        maps.run.GrowRegion(7, 4);
        EXPECT_EQ(maps.RunsTaken(), 1);
        // A finished fill has emptied the ring.
        EXPECT_EQ(maps.run.ring_read(), maps.run.ring_write());

        // (4, 2) scores exactly 400; (0, 3) touches only at a corner.
        EXPECT_EQ(maps.Marks(), Table({". 3 3 . . . . .",  //
                                       ". 3 . 3 3 3 . .",  //
                                       ". 3 3 3 . 3 . .",  //
                                       ". . . 3 . 3 3 .",  //
                                       ". . . . . . . 3",  //
                                       ". . . . . . . .",  //
                                       ". . . . . . . ."},
                                      8));
    });
}

// Marks of 3 joined to the start by their sides become 7. The 1 below (3, 3) stops the spread, and
// the 3 at (0, 3) touches only at a corner. The region has seven runs, yet 8 are taken: the run at
// x 1 of row 1 borders on both row 0's run and row 2's and can be queued from each.
TEST(SpanFill, SpreadRepairWorkedExample) {
    testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
        Maps maps(8, 7, 400, level);
        testing_support::SetMarks(maps.map, ParseMarks({". 3 3 3 . . . .",  //
                                                        ". 3 . 3 3 3 . .",  //
                                                        ". 3 3 3 . 3 . 7",  //
                                                        "3 . . 3 . 3 3 3",  //
                                                        ". . . 1 . . . .",  //
                                                        ". . . . . . . .",  //
                                                        ". . . . . . . ."}));
        maps.run.SpreadRepair(3, 1);
        EXPECT_EQ(maps.RunsTaken(), 8);
        EXPECT_EQ(maps.Marks(), Table({". 7 7 7 . . . .",  //
                                       ". 7 . 7 7 7 . .",  //
                                       ". 7 7 7 . 7 . 7",  //
                                       "3 . . 7 . 7 7 7",  //
                                       ". . . 1 . . . .",  //
                                       ". . . . . . . .",  //
                                       ". . . . . . . ."},
                                      8));
    });
}

// The seed's own grow byte is 0 here, so a fill that tested it would leave the map empty.
TEST(SpanFill, SeedIsMarkedWhateverItsScore) {
    testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
        Maps maps(4, 4, 400, level);
        std::vector<int32_t> scores(16, 0);
        scores[1 * 4 + 2] = 401;  // right of the seed
        scores[2 * 4 + 1] = 401;  // below the seed
        maps.SetScores(scores);
        maps.map.marks(1)[1] = kestrova::MARK_SEED;
        maps.run.GrowRegion(1, 1);
        EXPECT_EQ(maps.Marks(), Table({". . . .", ". 3 3 .", ". 3 . .", ". . . ."}, 4));
    });
}

// Where everything qualifies the fill covers the whole map, widening to both
// row ends and scanning rows 0 and height - 1 on one side only.
TEST(SpanFill, FloodStaysInsideTheMap) {
    testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
        // The seeds lie in a corner, in the last column and in the last row, where a step too far
        // would leave the map.
        for (const auto& [x, row] : {std::pair{0, 0}, std::pair{5, 3}, std::pair{2, 5}}) {
            Maps maps(6, 6, 400, level);
            testing_support::SetGrow(maps.map, std::vector<uint8_t>(36, 1));
            maps.run.GrowRegion(x, row);
            const std::vector<uint8_t> marks = testing_support::MarkEntries(maps.map);
            EXPECT_EQ(std::count(marks.begin(), marks.end(), 3), 36) << "seed " << x << ", " << row;
        }
    });
}

// Row 5 qualifies whole, the other rows at odd columns only: the first run
// queues one run per odd column above and below it.
class RingOverflow : public testing::TestWithParam<int> {};

TEST_P(RingOverflow, LosesTheOldestRuns) {
    testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
        const int mask_pitch = GetParam();
        const int height = 12;
        Maps maps(mask_pitch, height, 10, level);
        std::vector<int32_t> scores(size_t(mask_pitch * height), 0);
        // Rows 10 and 11 keep a score of 0, so the columns going down end at row 9.
        for (int row = 0; row < 10; ++row)
            for (int x = 0; x < mask_pitch; ++x)
                if (row == 5 || x % 2 == 1) scores[size_t(row * mask_pitch + x)] = 20;
        maps.SetScores(scores);
        maps.map.marks(5)[1] = kestrova::MARK_SEED;
        maps.run.GrowRegion(1, 5);

        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < mask_pitch; ++x) {
                // The first run covers all of row 5, before anything can be lost.
                bool marked = row == 5;
                if (row != 5 && row < 10 && x % 2 == 1) {
                    // The row above is queued before the row below, each from left to right. With
                    // 1026 only the last two runs survive, those below row 5 at columns 1023 and
                    // 1025, and each goes on down to row 9.
                    if (mask_pitch == 1022) marked = true;
                    if (mask_pitch == 1026) marked = row > 5 && x >= 1023;
                }
                // A fatal check stops at the first wrong mark instead of reporting thousands.
                ASSERT_EQ(maps.map.marks(row)[x], marked ? 3 : 0)
                    << "mask_pitch " << mask_pitch << " at " << x << ", " << row;
            }
        }
    });
}

// Half the columns are odd, so the first run queues 2 * 511 = 1022, 2 * 512 = 1024 or 2 * 513 =
// 1026 runs. The first number fits. With 1024 the write position comes round to the read position,
// the ring looks empty and the fill ends. With 1026 it is two past it, so two runs are left.
INSTANTIATE_TEST_SUITE_P(MaskPitch, RingOverflow, testing::Values(1022, 1024, 1026));

TEST(SpanFill, QueuesMaximalRunsCutAtTheIntervalEnds) {
    testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
        Maps maps(10, 3, 400, level);
        std::vector<int32_t> scores(30, 0);
        for (int x : {0, 1, 2, 4, 7, 8, 9})
            scores[size_t(10 + x)] = 500;
        maps.SetScores(scores);
        // The interval 1 to 8 cuts the runs 0-2 and 7-9 down to 1-2 and 7-8; the run at 4 lies
        // inside it whole.
        maps.run.PushScoreSpans(1, 8, 1, 0);
        // Fatal, because the checks below read three entries of the ring.
        ASSERT_EQ(maps.run.ring_write(), 3);
        const auto span = [&](int i) {
            const kestrova::Span& s = maps.map.span_ring()[i];
            return std::vector<int>{s.x_first, s.x_last, s.row, s.from_row};
        };
        EXPECT_EQ(span(0), (std::vector<int>{1, 2, 1, 0}));
        EXPECT_EQ(span(1), (std::vector<int>{4, 4, 1, 0}));
        EXPECT_EQ(span(2), (std::vector<int>{7, 8, 1, 0}));

        maps.run.PushScoreSpans(5, 4, 1, 0);  // empty interval
        maps.run.PushScoreSpans(5, 6, 1, 0);  // nothing qualifies
        EXPECT_EQ(maps.run.ring_write(), 3);
    });
}

}  // namespace

/*
 * Checks how a mark map turns seeds into regions, closes gaps within rows and selects regions,
 * using small text tables as input and expected output. Most tests fill a map by hand, run its
 * stages and compare the marks that are left; the last one builds the marks from images instead.
 * In the tables 0 prints as a dot, 1 is a seed, 3 a region entry and 7 a selected one. The stages
 * rewrite the marks in place, so a map has to be filled before each run.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/kestrova_core.h"
#include "markmap/markmap.h"
#include "tests/support/checked.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"

namespace {

using kestrova::CpuLevel;
using kestrova::FilterParams;
using testing_support::FormatMarks;
using testing_support::ParseMarks;

// Expected tables go through the same formatter as the actual marks, so spacing in the literals
// cannot cause a mismatch. FormatMarks is handed a bare pointer with no length, so each row must
// hold pitch entries.
std::string Table(std::initializer_list<const char*> rows, int pitch) {
    return FormatMarks(ParseMarks(rows).data(), pitch, int(rows.size()));
}

// Prepares the maps as ComputeScores would leave them, from a table in which
// S is a seed scoring above pass2_sq, + a score above pass2_sq, . neither.
// The map is set up by the core from the parameters, and its stages run the
// kernels of `level`.
struct Pipeline {
    kestrova::MarkMap map;

    // The geometry's width is twice the mask pitch, because one mask entry covers two pixels of a
    // YUY2 row. A 64 by 40 image therefore needs a pitch of 32.
    Pipeline(int mask_pitch, int height, const FilterParams& params, CpuLevel level)
        : map(testing_support::MakeMap(
              kestrova::MarkMapSetupFor(params, kestrova::Yuy2Geometry(2 * mask_pitch, height)),
              level)) {}

    // Rows are joined into one array with spaces dropped, so nothing here catches a row of the
    // wrong width: it would shift all the rows after it. A seed also counts as growable, so "S +
    // ." gives seeds 1 0 0 and grow 1 1 0.
    void Prepare(std::initializer_list<const char*> rows) {
        std::vector<uint8_t> seeds, grow;
        for (const char* row : rows) {
            for (const char* c = row; *c; ++c) {
                if (*c == ' ') continue;
                // The seed-only tables write their seeds as 1, which means the same as S.
                seeds.push_back(*c == 'S' || *c == '1' ? 1 : 0);
                grow.push_back(*c == '.' ? 0 : 1);
            }
        }
        testing_support::SetMarks(map, seeds);
        testing_support::SetGrow(map, grow);
    }
    std::string Marks() const { return testing_support::Marks(map); }
};

// The parameter is pass2, the second value of FilterParams.
class Hysteresis : public testing::TestWithParam<int32_t> {};

// A negative pass2 acts through its square like a positive one.
TEST_P(Hysteresis, WorkedExample) {
    testing_support::ForEachLevel([&](CpuLevel level) {
        // With a nonzero pass2 the check mode must not change the outcome, so both runs share one
        // expected table, in which an unselected region stays 3.
        for (bool checkmode : {false, true}) {
            Pipeline pipeline(12, 10, FilterParams{48, GetParam(), 2, checkmode}, level);
            pipeline.Prepare({"S . . . . . . . . . . .",  //
                              ". . + + + . . . . . . .",  //
                              ". . + S + . . . + + . .",  //
                              ". . + + . . + . + S . .",  //
                              ". + + + . S . . . . . .",  //
                              ". . . + . . . . . . . .",  //
                              ". . . . . . + + . . . .",  //
                              ". . . . . . . . . . . .",  //
                              ". . . . . . . . . . . .",  //
                              ". . . . . . . . . . . ."});
            pipeline.map.SelectRegions();
            // The left region has column 3 marked in rows 1 to 5, enough support to turn all of it
            // to 7, including the seed in row 4 joined by closing the one-entry gap at column 4.
            // The right region spans two rows and stays 3; its trailing run of 2 is filled, as w
            // is 2, while the gap of 3 or more to its left stays open. Growable entries that reach
            // no seed are cleared, even the one in row 3, column 6, which touches a seed
            // diagonally.
            EXPECT_EQ(pipeline.Marks(), Table({"1 . . . . . . . . . . .",  //
                                               ". . 7 7 7 . . . . . . .",  //
                                               ". . 7 7 7 . . . 3 3 3 3",  //
                                               ". . 7 7 . . . . 3 3 3 3",  //
                                               ". 7 7 7 7 7 . . . . . .",  //
                                               ". . . 7 . . . . . . . .",  //
                                               ". . . . . . . . . . . .",  //
                                               ". . . . . . . . . . . .",  //
                                               ". . . . . . . . . . . .",  //
                                               ". . . . . . . . . . . ."},
                                              12))
                << "checkmode " << checkmode;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Pass2, Hysteresis, testing::Values(20, -20));

// With pass2 at 0 regions come from the seeds alone.
TEST(SeedOnly, WorkedExample) {
    testing_support::ForEachLevel([](CpuLevel level) {
        const auto run = [level](bool checkmode) {
            Pipeline pipeline(8, 9, FilterParams{48, 0, 2, checkmode}, level);
            pipeline.Prepare({". . . . . . . .",  //
                              ". 1 . . . . . .",  //
                              ". 1 . . 1 . . .",  //
                              ". 1 . . 1 . . .",  //
                              ". 1 . . . . . 1",  //
                              ". 1 . . . . . .",  //
                              ". . . . . . . .",  //
                              ". . . . . . . .",  //
                              ". . . . . . . ."});
            pipeline.map.SelectRegions();
            return pipeline.Marks();
        };
        // In rows 2 and 3 the gap of 2 between columns 1 and 4 closes, as w is 2, and the bridge
        // is selected through column 1, which has five region rows. The trailing run of 3 stays
        // open. The lone seed in row 4 lacks support and stays 3.
        EXPECT_EQ(run(false), Table({". . . . . . . .",  //
                                     ". 7 . . . . . .",  //
                                     ". 7 7 7 7 . . .",  //
                                     ". 7 7 7 7 . . .",  //
                                     ". 7 . . . . . 3",  //
                                     ". 7 . . . . . .",  //
                                     ". . . . . . . .",  //
                                     ". . . . . . . .",  //
                                     ". . . . . . . ."},
                                    8));
        // The check mode selects without asking for support, so the lone seed in row 4 becomes 7
        // as well.
        EXPECT_EQ(run(true), Table({". . . . . . . .",  //
                                    ". 7 . . . . . .",  //
                                    ". 7 7 7 7 . . .",  //
                                    ". 7 7 7 7 . . .",  //
                                    ". 7 . . . . . 7",  //
                                    ". 7 . . . . . .",  //
                                    ". . . . . . . .",  //
                                    ". . . . . . . .",  //
                                    ". . . . . . . ."},
                                   8));
    });
}

// The four seeds fill rows 0 to 3, the last row that may hold marks at height 6. Support needs
// four rows, so leaving row 0 out of the count would leave three and select nothing. A w of 0
// keeps the second column empty.
TEST(SeedOnly, SeedsOfRowZeroSupportRowOne) {
    testing_support::ForEachLevel([](CpuLevel level) {
        Pipeline pipeline(2, 6, FilterParams{48, 0, 0, false}, level);
        pipeline.Prepare({"1 .", "1 .", "1 .", "1 .", ". .", ". ."});
        pipeline.map.SelectRegions();
        EXPECT_EQ(pipeline.Marks(), Table({"7 .", "7 .", "7 .", "7 .", ". .", ". ."}, 2));
    });
}

// Columns of three region rows stay 3 wherever they start; four select.
TEST(Pipeline, SupportIsFourRegionRowsOfOneColumn) {
    testing_support::ForEachLevel([](CpuLevel level) {
        // With w at 0 no gap is filled, so the columns stay apart and each has to find its support
        // alone.
        Pipeline pipeline(6, 10, FilterParams{48, 0, 0, false}, level);
        pipeline.Prepare({". . . . 1 .",  //
                          "1 . . . 1 .",  //
                          "1 . 1 . 1 .",  //
                          "1 . 1 . . .",  //
                          ". . 1 . . 1",  //
                          ". . 1 . . 1",  //
                          ". . . . . 1",  //
                          ". . . . . 1",  //
                          ". . . . . .",  //
                          ". . . . . ."});
        pipeline.map.SelectRegions();
        EXPECT_EQ(pipeline.Marks(), Table({". . . . 3 .",  //
                                           "3 . . . 3 .",  //
                                           "3 . 7 . 3 .",  //
                                           "3 . 7 . . .",  //
                                           ". . 7 . . 7",  //
                                           ". . 7 . . 7",  //
                                           ". . . . . 7",  //
                                           ". . . . . 7",  //
                                           ". . . . . .",  //
                                           ". . . . . ."},
                                          6));
    });
}

struct GapCase {
    const char* row;
    int32_t w;
    const char* closed;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// GapCase. It makes failures name the row and w.
void PrintTo(const GapCase& c, std::ostream* os) {
    *os << '"' << c.row << "\" w " << c.w;
}

class CloseRowGaps : public testing::TestWithParam<GapCase> {};

// Marks are written straight into a one-row map and the closing stage runs alone, so growth and
// support cannot affect the result.
TEST_P(CloseRowGaps, ClosesShortGapsAndTheRowEnd) {
    const GapCase& c = GetParam();
    const std::vector<uint8_t> row = ParseMarks({c.row});
    const int pitch = int(row.size());
    testing_support::ForEachLevel([&](CpuLevel level) {
        Pipeline pipeline(pitch, 1, FilterParams{48, 34, c.w, false}, level);
        testing_support::SetMarks(pipeline.map, row);
        testing_support::SelectionRun(pipeline.map, level).CloseRowGaps(0);
        EXPECT_EQ(pipeline.Marks(), Table({c.closed}, pitch)) << "w " << c.w;
    });
}

// Entries of 0 and 1 both count as gap. In "3 1 . 7 . 1" two of them lie between the 3 and the 7
// and two follow the 7, so a w of 2 fills both runs, and the 7 keeps its value.
INSTANTIATE_TEST_SUITE_P(
    Rows, CloseRowGaps,
    testing::Values(GapCase{"3 . . 3 . .", 2, "3 3 3 3 3 3"},     // gap of w, trailing run of w
                    GapCase{"3 . . . 3 .", 2, "3 . . . 3 3"},     // gap of w + 1 stays
                    GapCase{"3 1 . 7 . 1", 2, "3 3 3 7 3 3"},     // 0 and 1 become 3
                    GapCase{". . 3 . . .", 9, ". . 3 3 3 3"},     // a leading run never
                    GapCase{"1 . 1 . . 1", 4, "1 . 1 . . 1"},     // no region in the row
                    GapCase{"3 . 3 . 3 .", 0, "3 . 3 . 3 ."},     // w 0
                    GapCase{"3 . 3 . 3 .", -3, "3 . 3 . 3 ."}));  // w negative

// Gaps one under, at and one over w, for w about the bit planes' word size
// and far past it, starting at and around word edges: inside the row, and
// at its end.
TEST(Pipeline, ClosesGapsOfAtMostWAcrossWords) {
    testing_support::ForEachLevel([](CpuLevel level) {
        for (const int32_t w : {63, 64, 65, 200}) {
            for (const int32_t gap : {w - 1, w, w + 1}) {
                for (const int32_t start : {1, 63, 64, 130}) {
                    // Region before the gap, one region entry after it, then
                    // a run of the same length to the row's end.
                    const int pitch = start + gap + 1 + gap;
                    // For w 64, gap 65 and start 63 the pitch is 194: regions at 0 to 62, a gap up
                    // to 127, one region entry at 128 and a trailing run of 65. Both runs exceed
                    // w, so the row must come back unchanged; with gap 64 it fills completely.
                    std::vector<uint8_t> row(size_t(pitch), 0);
                    std::fill_n(row.begin(), start, kestrova::kRegionValue);
                    row[size_t(start + gap)] = kestrova::kRegionValue;
                    const std::vector<uint8_t> expected =
                        gap <= w ? std::vector<uint8_t>(size_t(pitch), kestrova::kRegionValue)
                                 : row;
                    Pipeline pipeline(pitch, 1, FilterParams{48, 34, w, false}, level);
                    testing_support::SetMarks(pipeline.map, row);
                    testing_support::SelectionRun(pipeline.map, level).CloseRowGaps(0);
                    // ASSERT leaves the lambda at the first mismatch, so one fault is not reported
                    // for all the remaining combinations of w, gap and start.
                    ASSERT_EQ(testing_support::MarkEntries(pipeline.map), expected)
                        << "w " << w << ", gap " << gap << " from " << start;
                }
            }
        }
    });
}

// The support window needs four marked rows, and rows height - 2 and
// height - 1 never hold marks: frames below 6 rows select nothing, except in
// the seed-only check mode.
TEST(Pipeline, SmallFramesSelectNothing) {
    testing_support::ForEachLevel([](CpuLevel level) {
        for (int height = 1; height <= 6; ++height) {
            for (const FilterParams& params :
                 {FilterParams{48, 20, 4, false}, FilterParams{48, 0, 4, false},
                  FilterParams{48, 0, 4, true}}) {
                Pipeline pipeline(3, height, params, level);
                // Only the rows above the last two are filled: none at heights 1 and 2, 9 entries
                // at height 5 and 12, or four rows, at height 6. The max keeps height 1 from
                // giving a negative count, which size_t would turn into a huge one.
                const size_t scored = size_t(3 * std::max(0, height - 2));
                testing_support::SetMarks(pipeline.map, std::vector<uint8_t>(scored, 1));
                testing_support::SetGrow(pipeline.map, std::vector<uint8_t>(scored, 1));
                pipeline.map.SelectRegions();
                const std::vector<uint8_t> marks = testing_support::MarkEntries(pipeline.map);
                const bool selected = std::count(marks.begin(), marks.end(), 7) > 0;
                // Seed-only checking needs no support, so one markable row is enough, and that
                // exists from height 3 on.
                const bool seed_only_check = params.pass2 == 0 && params.checkmode && height >= 3;
                EXPECT_EQ(selected, height == 6 || seed_only_check)
                    << "height " << height << " pass2 " << params.pass2 << " checkmode "
                    << params.checkmode;
            }
        }
    });
}

// One map is reused for several images, so anything a stage leaves behind from an earlier frame
// would show up as a difference.
TEST(Pipeline, MarksDependOnlyOnTheFrame) {
    const auto a = testing_support::WovenImage(64, 40, 3);
    const auto b = testing_support::RandomImage(64, 40, 11);
    testing_support::ForEachLevel([&](CpuLevel level) {
        Pipeline pipeline(32, 40, FilterParams{}, level);
        const auto marks_of = [&](const testing_support::Image& image) {
            pipeline.map.Build(image.bytes.data(), image.row_bytes());
            return pipeline.Marks();
        };
        const std::string first = marks_of(a);
        // Without a selected entry in the first result, the comparisons below could pass on blank
        // marks and prove nothing.
        ASSERT_NE(first.find('7'), std::string::npos);
        // The result is dropped; the call is there to leave the other image's state in the map.
        marks_of(b);
        EXPECT_EQ(marks_of(a), first);
        // The repeat covers a rebuild straight after the same image, where the line above covers
        // one after a different image.
        EXPECT_EQ(marks_of(a), first);
    });
}

}  // namespace

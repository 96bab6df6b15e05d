#include <gtest/gtest.h>

#include <algorithm>

#include "plugin/kestrova_core.h"
#include "tests/support/frames.h"

namespace {

using kestrova::FilterParams;
using kestrova::KestrovaCore;
using testing_support::FormatMarks;
using testing_support::ParseMarks;

std::string Table(std::initializer_list<const char*> rows, int pitch) {
    return FormatMarks(ParseMarks(rows).data(), pitch, int(rows.size()));
}

// Prepares the maps as ComputeScores would leave them, from a table in which
// S is a seed scoring above pass2_sq, + a score above pass2_sq, . neither.
struct Pipeline {
    KestrovaCore core;

    Pipeline(int mask_pitch, int height, const FilterParams& params)
        : core(2 * mask_pitch, height, params) {
        core.SquareThresholds();
    }
    void Prepare(std::initializer_list<const char*> rows) {
        size_t i = 0;
        for (const char* row : rows) {
            for (const char* c = row; *c; ++c) {
                if (*c == ' ') continue;
                core.mark_map[i] = *c == 'S' || *c == '1' ? 1 : 0;
                core.score_map[i] = *c == '.' ? 0 : core.pass2_sq + 100;
                ++i;
            }
        }
    }
    std::string Marks() const {
        return FormatMarks(core.mark_map.get(), core.mask_pitch, core.height);
    }
};

class Hysteresis : public testing::TestWithParam<int32_t> {};

// A negative pass2 acts through its square like a positive one.
TEST_P(Hysteresis, WorkedExample) {
    for (bool checkmode : {false, true}) {
        Pipeline pipeline(12, 10, FilterParams{48, GetParam(), 2, checkmode});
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
        pipeline.core.SelectRegions();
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
}

INSTANTIATE_TEST_SUITE_P(Pass2, Hysteresis, testing::Values(20, -20));

TEST(SeedOnly, WorkedExample) {
    const auto run = [](bool checkmode) {
        Pipeline pipeline(8, 9, FilterParams{48, 0, 2, checkmode});
        pipeline.Prepare({". . . . . . . .",  //
                          ". 1 . . . . . .",  //
                          ". 1 . . 1 . . .",  //
                          ". 1 . . 1 . . .",  //
                          ". 1 . . . . . 1",  //
                          ". 1 . . . . . .",  //
                          ". . . . . . . .",  //
                          ". . . . . . . .",  //
                          ". . . . . . . ."});
        pipeline.core.SelectRegions();
        return pipeline.Marks();
    };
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
}

TEST(SeedOnly, SeedsOfRowZeroSupportRowOne) {
    Pipeline pipeline(2, 6, FilterParams{48, 0, 0, false});
    pipeline.Prepare({"1 .", "1 .", "1 .", "1 .", ". .", ". ."});
    pipeline.core.SelectRegions();
    EXPECT_EQ(pipeline.Marks(), Table({"7 .", "7 .", "7 .", "7 .", ". .", ". ."}, 2));
}

struct GapCase {
    const char* row;
    int32_t w;
    const char* closed;
};

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << '"' << c.row << "\" w " << c.w;
}

class CloseRowGaps : public testing::TestWithParam<GapCase> {};

TEST_P(CloseRowGaps, ClosesShortGapsAndTheRowEnd) {
    const GapCase& c = GetParam();
    const std::vector<uint8_t> row = ParseMarks({c.row});
    const int pitch = int(row.size());
    KestrovaCore core(2 * pitch, 1, FilterParams{48, 34, c.w, false});
    std::copy(row.begin(), row.end(), core.mark_map.get());
    core.CloseRowGaps(0);
    EXPECT_EQ(FormatMarks(core.mark_map.get(), pitch, 1), Table({c.closed}, pitch)) << "w " << c.w;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CloseRowGaps,
    testing::Values(GapCase{"3 . . 3 . .", 2, "3 3 3 3 3 3"},     // gap of w, trailing run of w
                    GapCase{"3 . . . 3 .", 2, "3 . . . 3 3"},     // gap of w + 1 stays
                    GapCase{"3 1 . 7 . 1", 2, "3 3 3 7 3 3"},     // 0 and 1 become 3
                    GapCase{". . 3 . . .", 9, ". . 3 3 3 3"},     // a leading run never
                    GapCase{"1 . 1 . . 1", 4, "1 . 1 . . 1"},     // no region in the row
                    GapCase{"3 . 3 . 3 .", 0, "3 . 3 . 3 ."},     // w 0
                    GapCase{"3 . 3 . 3 .", -3, "3 . 3 . 3 ."}));  // w negative

// The support window needs four marked rows, and rows height - 2 and
// height - 1 never hold marks: frames below 6 rows select nothing, except in
// the seed-only check mode.
TEST(Pipeline, SmallFramesSelectNothing) {
    for (int height = 1; height <= 6; ++height) {
        for (const FilterParams& params :
             {FilterParams{48, 20, 4, false}, FilterParams{48, 0, 4, false},
              FilterParams{48, 0, 4, true}}) {
            Pipeline pipeline(3, height, params);
            for (int i = 0; i < 3 * std::max(0, height - 2); ++i) {
                pipeline.core.mark_map[size_t(i)] = kestrova::MARK_SEED;
                pipeline.core.score_map[size_t(i)] = 5000;
            }
            pipeline.core.SelectRegions();
            const uint8_t* marks = pipeline.core.mark_map.get();
            const bool selected = std::count(marks, marks + 3 * height, 7) > 0;
            const bool seed_only_check = params.pass2 == 0 && params.checkmode && height >= 3;
            EXPECT_EQ(selected, height == 6 || seed_only_check)
                << "height " << height << " pass2 " << params.pass2 << " checkmode "
                << params.checkmode;
        }
    }
}

TEST(Pipeline, MarksDependOnlyOnTheFrame) {
    const auto a = testing_support::WovenImage(64, 40, 3);
    const auto b = testing_support::RandomImage(64, 40, 11);
    KestrovaCore core(64, 40, FilterParams{});
    core.SquareThresholds();
    const auto marks_of = [&](const testing_support::Image& image) {
        core.BuildMarkMap(image.bytes.data(), image.row_bytes());
        return FormatMarks(core.mark_map.get(), core.mask_pitch, core.height);
    };
    const std::string first = marks_of(a);
    ASSERT_NE(first.find('7'), std::string::npos);
    marks_of(b);
    EXPECT_EQ(marks_of(a), first);
    EXPECT_EQ(marks_of(a), first);
}

}  // namespace

// Every fast kernel against its plain reference, on seeded random input with
// guard bytes around what it writes. A failure names the seed and the level;
// KESTROVA_CHECK_SEED=N repeats it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

#include "core/kestrova_core.h"
#include "markmap/markmap.h"
#include "output/output.h"
#include "tests/support/checked.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"

namespace {

using kestrova::CpuLevel;
using testing_support::Guarded;
using testing_support::RandomByte;
using testing_support::RandomRows;
using testing_support::RandomStride;

// Mark bytes as the pipeline leaves them, with now and then any byte at all.
// The marks the selection of `level` makes from these seed and grow entries.
std::vector<uint8_t> SelectedMarks(const kestrova::MarkMapSetup& setup, CpuLevel level,
                                   const std::vector<uint8_t>& seeds,
                                   const std::vector<uint8_t>& grow) {
    kestrova::MarkMap map = testing_support::MakeMap(setup, level);
    testing_support::SetMarks(map, seeds);
    testing_support::SetGrow(map, grow);
    testing_support::SelectionRun(map, level).SelectRegions();
    return testing_support::MarkEntries(map);
}

uint8_t RandomMark(std::mt19937& random) {
    static constexpr uint8_t kMarks[] = {0, 1, 3, 7};
    return random() % 16 == 0 ? uint8_t(random()) : kMarks[random() % 4];
}

// What a comb kernel writes: the two comb rows it carries on, and `rows`
// rows of seed and grow bytes `map_stride` apart, whose gaps it must not touch.
struct CombOutputs {
    Guarded<int32_t> prev1;
    Guarded<int32_t> prev2;
    Guarded<uint8_t> seeds;
    Guarded<uint8_t> grow;
    CombOutputs(const std::vector<int32_t>& comb_prev1, const std::vector<int32_t>& comb_prev2,
                size_t map_bytes)
        : prev1(comb_prev1.size()), prev2(comb_prev2.size()), seeds(map_bytes), grow(map_bytes) {
        std::copy(comb_prev1.begin(), comb_prev1.end(), prev1.data());
        std::copy(comb_prev2.begin(), comb_prev2.end(), prev2.data());
    }
    bool GuardsIntact() const {
        return prev1.GuardsIntact() && prev2.GuardsIntact() && seeds.GuardsIntact() &&
               grow.GuardsIntact();
    }
};

// Bands of no rows to a few, from random comb rows above them, so that the
// strips' starts, ends and carried state all meet the reference.
TEST(Kernels, CombScoreRowsMatchTheReference) {
    testing_support::ForEachFastLevel([&](CpuLevel level, std::mt19937& random) {
        const kestrova::CombKernels fast = kestrova::CombKernelsFor(level);
        for (int count = 0; count <= 150; ++count) {
            const size_t n = size_t(count);
            const int rows = int(random() % 6);
            const int stride = RandomStride(random, 4 * count);
            const int map_stride = count + int(random() % 3) * int(1 + random() % 40);
            const size_t map_bytes = rows == 0 ? 0 : size_t(map_stride) * size_t(rows - 1) + n;
            const std::vector<uint8_t> source = RandomRows(random, std::max(rows, 1) + 2, stride);
            std::uniform_int_distribution<int32_t> comb_value(-327680, 327670);
            std::vector<int32_t> prev1(n), prev2(n);
            for (int m = 0; m < count; ++m) {
                prev1[size_t(m)] = comb_value(random);
                prev2[size_t(m)] = comb_value(random);
            }
            // Thresholds at, just below and just above scores of the first row,
            // or ones that a 16-bit lane holds, up to its limits and just past.
            CombOutputs probe(prev1, prev2, n);
            kestrova::CombScoreRows_c(source.data(), stride, count, 1, probe.prev1.data(),
                                      probe.prev2.data(), 0, 0, probe.seeds.data(),
                                      probe.grow.data(), 0);
            const auto threshold = [&] {
                static constexpr int32_t kEdges[] = {-32769, -32768, -32767, 0,
                                                     2304,   32766,  32767,  32768};
                if (random() % 4 == 0) return kEdges[random() % std::size(kEdges)];
                if (random() % 3 == 0) return int32_t(random() % 65536) - 32768;
                if (count == 0) return int32_t(random());
                const size_t m = random() % n;
                return probe.prev1.data()[m] + 2 * prev1[m] + prev2[m] + int32_t(random() % 3) - 1;
            };
            const int32_t pass1_sq = threshold(), pass2_sq = threshold();

            CombOutputs expected(prev1, prev2, map_bytes), actual(prev1, prev2, map_bytes);
            // No rows: nothing may be read, not even the rows above the band.
            const uint8_t* const band = rows ? source.data() : nullptr;
            kestrova::CombScoreRows_c(band, stride, count, rows, expected.prev1.data(),
                                      expected.prev2.data(), pass1_sq, pass2_sq,
                                      expected.seeds.data(), expected.grow.data(), map_stride);
            fast.score_rows(band, stride, count, rows, actual.prev1.data(), actual.prev2.data(),
                            pass1_sq, pass2_sq, actual.seeds.data(), actual.grow.data(),
                            map_stride);
            const std::string where = "count " + std::to_string(count) + " rows " +
                                      std::to_string(rows) + " thresholds " +
                                      std::to_string(pass1_sq) + " " + std::to_string(pass2_sq);
            ASSERT_EQ(actual.prev1.values(), expected.prev1.values()) << where;
            ASSERT_EQ(actual.prev2.values(), expected.prev2.values()) << where;
            ASSERT_EQ(actual.seeds.values(), expected.seeds.values()) << where;
            ASSERT_EQ(actual.grow.values(), expected.grow.values()) << where;
            ASSERT_TRUE(actual.GuardsIntact()) << where;
        }
    });
}

TEST(Kernels, OutputRowsMatchTheReference) {
    // Of every 64 macropixels, about this many selected; 0 for RandomMark's mix.
    static constexpr uint32_t kSelectedIn64[] = {0, 0, 1, 8, 63, 64};
    const kestrova::OutputKernels plain = kestrova::OutputKernelsFor(CpuLevel::kPlain);
    testing_support::ForEachFastLevel([&](CpuLevel level, std::mt19937& random) {
        const kestrova::OutputKernels fast = kestrova::OutputKernelsFor(level);
        for (int count = 0; count <= 150; ++count) {
            const size_t n = size_t(count);
            const int stride = RandomStride(random, 4 * count);
            const std::vector<uint8_t> source = RandomRows(random, 3, stride);
            // Rows with nothing selected, a few selected or every one, and
            // the mix of RandomMark: the runs a kernel copies or blends whole.
            const uint32_t selected_in_64 = kSelectedIn64[random() % std::size(kSelectedIn64)];
            std::vector<uint8_t> marks(n);
            for (uint8_t& mark : marks)
                mark = selected_in_64 == 0              ? RandomMark(random)
                       : random() % 64 < selected_in_64 ? kestrova::kRepairValue
                                                        : uint8_t(random() % 4);
            const uint8_t* middle = source.data() + stride;
            // Destinations at every offset from a vector boundary, and some
            // that no macropixel of the row can start on.
            const size_t offset = random() % 32;
            const std::string where =
                "count " + std::to_string(count) + ", dest offset " + std::to_string(offset);

            Guarded<uint8_t> expected(4 * n + offset), actual(4 * n + offset);
            plain.blend_row(middle, stride, marks.data(), count, expected.data() + offset);
            fast.blend_row(middle, stride, marks.data(), count, actual.data() + offset);
            ASSERT_EQ(actual.values(), expected.values()) << "blend, " << where;
            ASSERT_TRUE(actual.GuardsIntact()) << "blend, " << where;

            Guarded<uint8_t> painted_expected(4 * n + offset), painted(4 * n + offset);
            plain.paint_row(middle, marks.data(), count, painted_expected.data() + offset);
            fast.paint_row(middle, marks.data(), count, painted.data() + offset);
            ASSERT_EQ(painted.values(), painted_expected.values()) << "paint, " << where;
            ASSERT_TRUE(painted.GuardsIntact()) << "paint, " << where;
        }
    });
}

// Random seeds over random grow maps of every density, in both branches and
// with gaps of every width closed: the mark maps the selection leaves must be
// the reference's. (Where the ring stands after the last fill is no result:
// a fill that cannot lose runs need not go through it.)
TEST(Kernels, SelectionMatchesTheReference) {
    testing_support::ForEachFastLevel([&](CpuLevel level, std::mt19937& random) {
        for (int round = 0; round < 400; ++round) {
            const int mask_pitch = round < 150 ? round / 2 + 1 : 1 + int(random() % 300);
            const int height = 1 + int(random() % (round % 5 == 0 ? 40 : 12));
            kestrova::MarkMapSetup setup = testing_support::MapSetup(mask_pitch, height);
            setup.hysteresis = random() % 4 != 0;
            setup.checkmode = random() % 2;
            setup.w = random() % 8 == 0 ? 60 + int(random() % 200) : int(random() % 12) - 2;
            const uint32_t grow_share = random() % 100, seed_share = 1 + random() % 20;
            const size_t entries = size_t(mask_pitch) * size_t(std::max(0, height - 2));
            std::vector<uint8_t> seeds(entries), grow(entries);
            for (size_t i = 0; i < entries; ++i) {
                grow[i] = random() % 100 < grow_share;
                seeds[i] = random() % 100 < seed_share;
            }
            const std::string where = "round " + std::to_string(round) + ", " +
                                      std::to_string(mask_pitch) + " x " + std::to_string(height);
            ASSERT_EQ(SelectedMarks(setup, level, seeds, grow),
                      SelectedMarks(setup, CpuLevel::kPlain, seeds, grow))
                << where;
        }
    });
}

// Frames wide and dense enough that one run queues about as many runs as the
// span ring holds: a row that qualifies whole every few rows, the others at
// every other column, a share of entries flipped. Both fills lose runs here,
// and which ones decides the marks, which must be the reference's.
TEST(Kernels, SelectionMatchesTheReferenceWhereTheRingOverflows) {
    testing_support::ForEachFastLevel([&](CpuLevel level, std::mt19937& random) {
        for (int round = 0; round < 60; ++round) {
            const int mask_pitch = 700 + int(random() % 1700);
            const int height = 6 + int(random() % 30);
            kestrova::MarkMapSetup setup = testing_support::MapSetup(mask_pitch, height);
            setup.hysteresis = random() % 3 != 0;
            setup.checkmode = random() % 4 == 0;
            setup.w = int(random() % 5) - 2;  // wider gaps would close the comb
            const int full_every = 2 + int(random() % 8);
            const uint32_t flip_share = random() % 12, seed_share = 1 + random() % 5;
            const size_t entries = size_t(mask_pitch) * size_t(height - 2);
            std::vector<uint8_t> seeds(entries), grow(entries);
            for (size_t i = 0; i < entries; ++i) {
                const int row = int(i / size_t(mask_pitch)), x = int(i % size_t(mask_pitch));
                const bool comb = row % full_every == 0 || x % 2 == 1;
                grow[i] = comb != (random() % 100 < flip_share);
                // Without growth the seeds are the regions: the same comb.
                seeds[i] = setup.hysteresis ? random() % 100 < seed_share : grow[i];
            }
            ASSERT_EQ(SelectedMarks(setup, level, seeds, grow),
                      SelectedMarks(setup, CpuLevel::kPlain, seeds, grow))
                << "round " << round << ", " << mask_pitch << " x " << height;
        }
    });
}

// The growth of the ring-overflow example (one row that qualifies whole,
// every other column of the rows around it) and the spread of what it grows,
// at the widths where the first run queues 1018 to 1030 runs. A second seed
// below grows into the same comb, but not through the row the first growth
// marked, whose runs it drops.
TEST(Kernels, SelectionLosesTheRunsTheReferenceLoses) {
    testing_support::ForEachFastLevel([&](CpuLevel level) {
        for (int mask_pitch = 1018; mask_pitch <= 1030; ++mask_pitch) {
            kestrova::MarkMapSetup setup = testing_support::MapSetup(mask_pitch, 12);
            setup.w = 0;
            std::vector<uint8_t> seeds(size_t(mask_pitch) * 10), grow(seeds.size());
            for (int row = 0; row < 10; ++row)
                for (int x = 0; x < mask_pitch; ++x)
                    grow[size_t(row * mask_pitch + x)] = row == 5 || x % 2 == 1;
            seeds[size_t(5 * mask_pitch + 1)] = kestrova::MARK_SEED;
            seeds[size_t(8 * mask_pitch + 1)] = kestrova::MARK_SEED;
            const std::vector<uint8_t> expected =
                SelectedMarks(setup, CpuLevel::kPlain, seeds, grow);
            ASSERT_EQ(SelectedMarks(setup, level, seeds, grow), expected)
                << "mask_pitch " << mask_pitch;
            if (mask_pitch == 1024) {  // the ring reads as empty after the first run
                EXPECT_EQ(expected[size_t(4 * mask_pitch + 1)], 0);
                EXPECT_EQ(expected[size_t(4 * mask_pitch + 3)], 0);
                EXPECT_NE(expected[size_t(6 * mask_pitch + 1)], 0);
            }
        }
    });
}

// Runs the ring holds only as walls, which every fill drops: a growth that
// loses runs leaves whole runs marked, and a later growth that queues them
// must still lose what the reference loses. The first growth, from row 5
// (whole), queues the 1023 runs of row 6 (1022 teeth at odd columns, then
// one run over three columns), and each queues the row-7 entries under it:
// one a tooth, two the last run, so that the ring holds 1024 runs, reads as
// empty and the growth ends with rows 5 and 6 marked. The second, from row
// 7 (whole up to the last tooth), queues the 1022 teeth above it, now
// walls, and then `live` runs of row 8: 1022 to 1025 runs wait in that one
// generation. At 1023 all are kept; at 1024 the ring reads as empty and row
// 8 is lost; at 1025 only its newest run is kept.
TEST(Kernels, SelectionLosesTheRunsTheReferenceLosesBehindWalls) {
    constexpr int kPitch = 2048, kHeight = 12;
    testing_support::ForEachFastLevel([&](CpuLevel level) {
        for (int live = 0; live <= 3; ++live) {
            kestrova::MarkMapSetup setup = testing_support::MapSetup(kPitch, kHeight);
            setup.w = 0;
            std::vector<uint8_t> seeds(size_t(kPitch) * (kHeight - 2)), grow(seeds.size());
            const auto at = [&](int x, int row) { return size_t(row) * kPitch + size_t(x); };
            for (int x = 0; x < kPitch; ++x) {
                grow[at(x, 5)] = 1;
                grow[at(x, 6)] = (x % 2 == 1 && x <= 2043) || x >= 2045;
                grow[at(x, 7)] = x <= 2043 || x == 2045 || x == 2047;
            }
            for (int run = 0; run < live; ++run)
                grow[at(2 * run, 8)] = 1;
            seeds[at(0, 5)] = kestrova::MARK_SEED;
            seeds[at(0, 7)] = kestrova::MARK_SEED;
            const std::vector<uint8_t> expected =
                SelectedMarks(setup, CpuLevel::kPlain, seeds, grow);
            ASSERT_EQ(SelectedMarks(setup, level, seeds, grow), expected)
                << live << " runs of row 8";
            EXPECT_EQ(expected[at(1, 6)], kestrova::kRegionValue);
            EXPECT_EQ(expected[at(2045, 7)], 0) << "the first growth ends before row 7";
            EXPECT_EQ(expected[at(1, 7)], kestrova::kRegionValue);
            for (int run = 0; run < live; ++run) {
                const bool kept = live == 1 || (live == 3 && run == 2);
                EXPECT_EQ(expected[at(2 * run, 8)], kept ? kestrova::kRegionValue : 0)
                    << live << " runs of row 8, run " << run;
            }
        }
    });
}

// Whole frames through the core at each level: every width from 1 to 64
// pixels and then a sample up to 300, odd ones included, heights 1 to 12,
// source and destination strides unequal to the row and to each other.
TEST(Kernels, WholeFramesMatchThePlainFilter) {
    const kestrova::FilterParams param_sets[] = {
        {}, {20, 8, 3, false}, {20, 0, 2, false}, {20, 0, 2, true}, {30, 10, 4, true}};
    testing_support::ForEachFastLevel([&](CpuLevel level, std::mt19937& random) {
        for (int width = 1; width <= 300; width += width < 64 ? 1 : 13) {
            const int height = 1 + int(random() % 12);
            const kestrova::FilterParams& params = param_sets[random() % std::size(param_sets)];
            const testing_support::Image image =
                random() % 2 ? testing_support::RandomImage(width, height, random())
                             : testing_support::WovenImage(width, height, int(random() % 8));
            const int row_bytes = image.row_bytes();
            const int source_stride = RandomStride(random, row_bytes);
            int dest_stride = RandomStride(random, row_bytes);
            if (dest_stride == source_stride) dest_stride += 3;
            std::vector<uint8_t> source = RandomRows(random, height, source_stride);
            for (int y = 0; y < height; ++y)
                std::copy(image.row(y), image.row(y) + row_bytes,
                          source.data() + y * source_stride);

            kestrova::KestrovaCore reference(width, height, params, CpuLevel::kPlain);
            kestrova::KestrovaCore core(width, height, params, level);
            ASSERT_EQ(core.cpu_level, level);
            Guarded<uint8_t> expected(size_t(dest_stride) * size_t(height));
            Guarded<uint8_t> actual(size_t(dest_stride) * size_t(height));
            reference.FilterFrame(source.data(), source_stride, expected.data(), dest_stride);
            core.FilterFrame(source.data(), source_stride, actual.data(), dest_stride);
            ASSERT_EQ(testing_support::MarkEntries(core.mark_map),
                      testing_support::MarkEntries(reference.mark_map))
                << "width " << width << " height " << height;
            ASSERT_EQ(actual.values(), expected.values())
                << "width " << width << " height " << height;
            ASSERT_TRUE(actual.GuardsIntact()) << "width " << width << " height " << height;
        }
    });
}

// The level the ladder picks by itself. Under an emulated CPU the test run
// names the level it expects in KESTROVA_EXPECT_CPU_LEVEL.
TEST(Kernels, LadderPicksTheLevelOfThisCpu) {
    const char* expected = std::getenv("KESTROVA_EXPECT_CPU_LEVEL");
    if (!expected) GTEST_SKIP() << "KESTROVA_EXPECT_CPU_LEVEL is not set";
    EXPECT_STREQ(kestrova::CpuLevelName(kestrova::DetectCpuLevel()), expected);
    const kestrova::KestrovaCore core(16, 8, {});
    EXPECT_STREQ(kestrova::CpuLevelName(core.cpu_level), expected);
    // Asked for the highest level, every family stops at this CPU's.
    const CpuLevel detected = kestrova::DetectCpuLevel();
    EXPECT_EQ(kestrova::CombKernelsFor(kestrova::kHighestCpuLevel).score_rows,
              kestrova::CombKernelsFor(detected).score_rows);
    EXPECT_EQ(kestrova::SelectionKernelsFor(kestrova::kHighestCpuLevel).select_regions,
              kestrova::SelectionKernelsFor(detected).select_regions);
    const kestrova::OutputKernels output = kestrova::OutputKernelsFor(kestrova::kHighestCpuLevel);
    EXPECT_EQ(output.blend_row, kestrova::OutputKernelsFor(detected).blend_row);
    EXPECT_EQ(output.paint_row, kestrova::OutputKernelsFor(detected).paint_row);
}

}  // namespace

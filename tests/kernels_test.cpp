// Every fast kernel against its plain reference, on seeded random input with
// guard bytes around what it writes. A failure names the seed and the level;
// KESTROVA_CHECK_SEED=N repeats it.
#include <gtest/gtest.h>

#include <algorithm>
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
uint8_t RandomMark(std::mt19937& random) {
    static constexpr uint8_t kMarks[] = {0, 1, 3, 7};
    return random() % 16 == 0 ? uint8_t(random()) : kMarks[random() % 4];
}

struct CombOutputs {
    Guarded<int32_t> comb;
    Guarded<uint8_t> seeds;
    Guarded<uint8_t> grow;
    explicit CombOutputs(size_t count) : comb(count), seeds(count), grow(count) {}
};

TEST(Kernels, CombScoreRowMatchesTheReference) {
    testing_support::ForEachFastLevel([&](CpuLevel level, std::mt19937& random) {
        const kestrova::CombKernels fast = kestrova::CombKernelsFor(level);
        for (int count = 0; count <= 150; ++count) {
            const size_t n = size_t(count);
            const int stride = RandomStride(random, 4 * count);
            const std::vector<uint8_t> source = RandomRows(random, 3, stride);
            std::uniform_int_distribution<int32_t> comb_value(-327680, 327670);
            std::vector<int32_t> prev1(n), prev2(n);
            for (int m = 0; m < count; ++m) {
                prev1[size_t(m)] = comb_value(random);
                prev2[size_t(m)] = comb_value(random);
            }
            // Thresholds at, just below and just above scores that occur.
            CombOutputs probe(n);
            kestrova::CombScoreRow_c(source.data(), stride, count, prev1.data(), prev2.data(),
                                     probe.comb.data(), 0, 0, probe.seeds.data(),
                                     probe.grow.data());
            const auto near_a_score = [&] {
                if (count == 0) return int32_t(random());
                const size_t m = random() % n;
                return probe.comb.data()[m] + 2 * prev1[m] + prev2[m] + int32_t(random() % 3) - 1;
            };
            const int32_t pass1_sq = near_a_score(), pass2_sq = near_a_score();

            CombOutputs expected(n), actual(n);
            kestrova::CombScoreRow_c(source.data(), stride, count, prev1.data(), prev2.data(),
                                     expected.comb.data(), pass1_sq, pass2_sq,
                                     expected.seeds.data(), expected.grow.data());
            fast.score_row(source.data(), stride, count, prev1.data(), prev2.data(),
                           actual.comb.data(), pass1_sq, pass2_sq, actual.seeds.data(),
                           actual.grow.data());
            ASSERT_EQ(actual.comb.values(), expected.comb.values()) << "count " << count;
            ASSERT_EQ(actual.seeds.values(), expected.seeds.values()) << "count " << count;
            ASSERT_EQ(actual.grow.values(), expected.grow.values()) << "count " << count;
            ASSERT_TRUE(actual.comb.GuardsIntact() && actual.seeds.GuardsIntact() &&
                        actual.grow.GuardsIntact())
                << "count " << count;
        }
    });
}

TEST(Kernels, OutputRowsMatchTheReference) {
    const kestrova::OutputKernels plain = kestrova::OutputKernelsFor(CpuLevel::kPlain);
    testing_support::ForEachFastLevel([&](CpuLevel level, std::mt19937& random) {
        const kestrova::OutputKernels fast = kestrova::OutputKernelsFor(level);
        for (int count = 0; count <= 150; ++count) {
            const size_t n = size_t(count);
            const int stride = RandomStride(random, 4 * count);
            const std::vector<uint8_t> source = RandomRows(random, 3, stride);
            std::vector<uint8_t> marks(n);
            for (uint8_t& mark : marks)
                mark = RandomMark(random);
            const uint8_t* middle = source.data() + stride;

            Guarded<uint8_t> expected(4 * n), actual(4 * n);
            plain.blend_row(middle, stride, marks.data(), count, expected.data());
            fast.blend_row(middle, stride, marks.data(), count, actual.data());
            ASSERT_EQ(actual.values(), expected.values()) << "blend, count " << count;
            ASSERT_TRUE(actual.GuardsIntact()) << "blend, count " << count;

            Guarded<uint8_t> painted_expected(4 * n), painted(4 * n);
            plain.paint_row(middle, marks.data(), count, painted_expected.data());
            fast.paint_row(middle, marks.data(), count, painted.data());
            ASSERT_EQ(painted.values(), painted_expected.values()) << "paint, count " << count;
            ASSERT_TRUE(painted.GuardsIntact()) << "paint, count " << count;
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
            kestrova::MarkMap expected = testing_support::MakeMap(setup);
            kestrova::MarkMap actual = testing_support::MakeMap(setup, level);
            testing_support::SelectionRun expected_run(expected), actual_run(actual, level);
            for (kestrova::MarkMap* map : {&expected, &actual}) {
                testing_support::SetMarks(*map, seeds);
                testing_support::SetGrow(*map, grow);
            }
            expected_run.SelectRegions();
            actual_run.SelectRegions();
            const std::string where = "round " + std::to_string(round) + ", " +
                                      std::to_string(mask_pitch) + " x " + std::to_string(height);
            ASSERT_EQ(testing_support::MarkEntries(actual), testing_support::MarkEntries(expected))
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
            kestrova::MarkMap expected = testing_support::MakeMap(setup);
            kestrova::MarkMap actual = testing_support::MakeMap(setup, level);
            for (kestrova::MarkMap* map : {&expected, &actual}) {
                testing_support::SetMarks(*map, seeds);
                testing_support::SetGrow(*map, grow);
            }
            testing_support::SelectionRun(expected).SelectRegions();
            testing_support::SelectionRun(actual, level).SelectRegions();
            ASSERT_EQ(testing_support::MarkEntries(actual), testing_support::MarkEntries(expected))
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
            kestrova::MarkMap expected = testing_support::MakeMap(setup);
            kestrova::MarkMap actual = testing_support::MakeMap(setup, level);
            for (kestrova::MarkMap* map : {&expected, &actual}) {
                testing_support::SetMarks(*map, seeds);
                testing_support::SetGrow(*map, grow);
            }
            testing_support::SelectionRun(expected).SelectRegions();
            testing_support::SelectionRun(actual, level).SelectRegions();
            ASSERT_EQ(testing_support::MarkEntries(actual), testing_support::MarkEntries(expected))
                << "mask_pitch " << mask_pitch;
            if (mask_pitch == 1024) {  // the ring reads as empty after the first run
                EXPECT_EQ(expected.marks(4)[1], 0);
                EXPECT_EQ(expected.marks(4)[3], 0);
                EXPECT_NE(expected.marks(6)[1], 0);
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
    EXPECT_EQ(kestrova::CombKernelsFor(kestrova::kHighestCpuLevel).score_row,
              kestrova::CombKernelsFor(detected).score_row);
    EXPECT_EQ(kestrova::SelectionKernelsFor(kestrova::kHighestCpuLevel).select_regions,
              kestrova::SelectionKernelsFor(detected).select_regions);
    const kestrova::OutputKernels output = kestrova::OutputKernelsFor(kestrova::kHighestCpuLevel);
    EXPECT_EQ(output.blend_row, kestrova::OutputKernelsFor(detected).blend_row);
    EXPECT_EQ(output.paint_row, kestrova::OutputKernelsFor(detected).paint_row);
}

}  // namespace

// Every fast kernel against its plain reference, on seeded random input with
// guard bytes around what it writes. A failure names the seed and the level;
// KESTROVA_CHECK_SEED=N repeats it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <numeric>
#include <random>
#include <string>

#include "core/kestrova_core.h"
#include "markmap/markmap.h"
#include "output/check_mode.h"
#include "output/output.h"
#include "output/planar_output.h"
#include "tests/support/checked.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"

namespace {

using kestrova::CpuLevel;
using testing_support::Guarded;
using testing_support::RandomByte;
using testing_support::RandomRows;
using testing_support::RandomSample;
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

// Mark bytes as the pipeline leaves them, with now and then any byte at all.
uint8_t RandomMark(std::mt19937& random) {
    // One draw in sixteen yields an arbitrary byte; the others pick among the four usual marks
    // with equal odds.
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

// Mark bytes in runs of a few to a few vectors' length, each run all
// selected, none selected or mixed, in the pipeline's values or any byte.
std::vector<uint8_t> MarkRuns(std::mt19937& random, int count) {
    std::vector<uint8_t> marks;
    while (int(marks.size()) < count) {
        const int run = 1 + int(random() % (random() % 4 == 0 ? 80 : 20));
        const uint32_t kind = random() % 4;
        for (int i = 0; i < run && int(marks.size()) < count; ++i) {
            const uint8_t any = uint8_t(random());
            marks.push_back(kind == 0   ? uint8_t(any & ~kestrova::MARK_REPAIR)
                            : kind == 1 ? uint8_t(any | kestrova::MARK_REPAIR)
                            : kind == 2 ? uint8_t(random() % 2 ? kestrova::kRepairValue : 0)
                                        : RandomMark(random));
        }
    }
    return marks;
}

// One row of each plane, `count` macropixels, each plane in a vector of
// exactly its size (so that a read past it shows under AddressSanitizer).
template <class Sample>
struct PlanarRows {
    std::vector<Sample> luma, u, v;
    kestrova::PlanarRow<Sample> row() const { return {luma.data(), u.data(), v.data()}; }
};

// A row and its neighbours above and below. A share of the macropixels
// have flat samples, equal in the three rows, which a blend keeps: all four,
// all but one of them, or none. So that a selected macropixel may come out
// unchanged, or changed in one plane only.
template <class Sample>
std::array<PlanarRows<Sample>, 3> RandomNeighbours(std::mt19937& random, int count, int depth) {
    std::array<PlanarRows<Sample>, 3> rows;
    for (PlanarRows<Sample>& r : rows)
        r = {std::vector<Sample>(2 * size_t(count)), std::vector<Sample>(size_t(count)),
             std::vector<Sample>(size_t(count))};
    for (size_t m = 0; m < size_t(count); ++m) {
        const uint32_t mode = random() % 4, only = random() % 4;
        Sample* samples[3][4];
        for (int k = 0; k < 3; ++k)
            samples[k][0] = &rows[k].luma[2 * m], samples[k][1] = &rows[k].luma[2 * m + 1],
            samples[k][2] = &rows[k].u[m], samples[k][3] = &rows[k].v[m];
        for (uint32_t i = 0; i < 4; ++i) {
            const bool flat = mode == 0 || (mode == 1 && i != only);
            const Sample at = RandomSample<Sample>(random, depth);
            for (int k = 0; k < 3; ++k)
                *samples[k][i] = flat || k == 1 ? at : RandomSample<Sample>(random, depth);
        }
    }
    return rows;
}

// What an output kernel writes: a row of each plane, `offset` samples into
// its buffer so that no alignment of the destination is assumed.
template <class Sample>
struct PlanarOutputs {
    Guarded<Sample> luma, u, v;
    size_t offset;
    PlanarOutputs(int count, size_t offset_)
        : luma(2 * size_t(count) + offset_),
          u(size_t(count) + offset_),
          v(size_t(count) + offset_),
          offset(offset_) {}
    kestrova::PlanarDestRow<Sample> row() {
        return {luma.data() + offset, u.data() + offset, v.data() + offset};
    }
    void ExpectEqual(const PlanarOutputs& expected) const {
        EXPECT_EQ(luma.values(), expected.luma.values()) << "luma";
        EXPECT_EQ(u.values(), expected.u.values()) << "U";
        EXPECT_EQ(v.values(), expected.v.values()) << "V";
        EXPECT_TRUE(luma.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact());
    }
};

// Every row length to a few vectors past the widest step, and two of frame
// widths, at the depth's samples; the results and the changed counts must
// be the reference's.
template <class Sample>
void CheckPlanarOutputRows(CpuLevel level, std::mt19937& random, int depth) {
    const kestrova::PlanarOutputKernels plain = kestrova::PlanarOutputKernelsFor(CpuLevel::kPlain);
    const kestrova::PlanarOutputKernels fast = kestrova::PlanarOutputKernelsFor(level);
    const auto blend = [](const kestrova::PlanarOutputKernels& kernels) {
        if constexpr (sizeof(Sample) == 1)
            return kernels.blend_row8;
        else
            return kernels.blend_row16;
    };
    const auto paint = [](const kestrova::PlanarOutputKernels& kernels) {
        if constexpr (sizeof(Sample) == 1)
            return kernels.paint_row8;
        else
            return kernels.paint_row16;
    };
    std::vector<int> counts(131);
    std::iota(counts.begin(), counts.end(), 0);
    counts.insert(counts.end(), {360, 961});
    for (const int count : counts) {
        SCOPED_TRACE("depth " + std::to_string(depth) + ", count " + std::to_string(count));
        const std::array<PlanarRows<Sample>, 3> rows =
            RandomNeighbours<Sample>(random, count, depth);
        const kestrova::PlanarSourceRows<Sample> source{rows[0].row(), rows[1].row(),
                                                        rows[2].row()};
        const std::vector<uint8_t> marks = MarkRuns(random, count);
        const size_t offset = random() % 16;

        PlanarOutputs<Sample> expected(count, offset), actual(count, offset);
        const int32_t expected_changed = blend(plain)(source, marks.data(), count, expected.row());
        EXPECT_EQ(blend(fast)(source, marks.data(), count, actual.row()), expected_changed)
            << "blend's count";
        actual.ExpectEqual(expected);

        // Check mode at the depth's values, or any two, which the source's
        // chroma often holds (RandomSample's extremes).
        const int shift = depth - 8;
        const bool scaled = random() % 4 != 0;
        const auto neutral = Sample(scaled ? kestrova::kNeutralChroma << shift
                                           : RandomSample<Sample>(random, depth));
        const auto selected = Sample(scaled ? kestrova::kSelectedChroma << shift
                                            : RandomSample<Sample>(random, depth));
        PlanarOutputs<Sample> painted_expected(count, offset), painted(count, offset);
        const int32_t painted_changed = paint(plain)(rows[1].row(), marks.data(), count, neutral,
                                                     selected, painted_expected.row());
        EXPECT_EQ(paint(fast)(rows[1].row(), marks.data(), count, neutral, selected, painted.row()),
                  painted_changed)
            << "paint's count";
        painted.ExpectEqual(painted_expected);

        // In place, over a copy of the row, as a frame painted in place is.
        PlanarOutputs<Sample> over(count, offset);
        std::copy(rows[1].luma.begin(), rows[1].luma.end(), over.row().luma);
        std::copy(rows[1].u.begin(), rows[1].u.end(), over.row().u);
        std::copy(rows[1].v.begin(), rows[1].v.end(), over.row().v);
        const kestrova::PlanarDestRow<Sample> row = over.row();
        EXPECT_EQ(
            paint(fast)({row.luma, row.u, row.v}, marks.data(), count, neutral, selected, row),
            painted_changed)
            << "paint's count in place";
        over.ExpectEqual(painted_expected);
        if (testing::Test::HasFailure()) return;
    }
}

TEST(Kernels, PlanarOutputRowsMatchTheReference) {
    testing_support::ForEachFastLevel([](CpuLevel level, std::mt19937& random) {
        CheckPlanarOutputRows<uint8_t>(level, random, 8);
        for (int depth = 9; depth <= 16 && !testing::Test::HasFailure(); ++depth)
            CheckPlanarOutputRows<uint16_t>(level, random, depth);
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
        // After 64 the step is 13, giving 77, 90 and so on up to 298.
        for (int width = 1; width <= 300; width += width < 64 ? 1 : 13) {
            const int height = 1 + int(random() % 12);
            const kestrova::FilterParams& params = param_sets[random() % std::size(param_sets)];
            // Half of the images are noise and half are woven, so the filter meets both
            // unstructured and interlaced-looking input.
            const testing_support::Image image =
                random() % 2 ? testing_support::RandomImage(width, height, random())
                             : testing_support::WovenImage(width, height, int(random() % 8));
            const int row_bytes = image.row_bytes();
            const int source_stride = RandomStride(random, row_bytes);
            int dest_stride = RandomStride(random, row_bytes);
            // Unequal strides expose code that steps one buffer by the other's stride.
            if (dest_stride == source_stride) dest_stride += 3;
            // The buffer starts as noise and only the pixels are copied over it, so the bytes
            // between rows are not conveniently zero.
            std::vector<uint8_t> source = RandomRows(random, height, source_stride);
            for (int y = 0; y < height; ++y)
                std::copy(image.row(y), image.row(y) + row_bytes,
                          source.data() + y * source_stride);

            kestrova::KestrovaCore reference(width, height, params, CpuLevel::kPlain);
            kestrova::KestrovaCore core(width, height, params, level);
            // Confirms that the core kept the requested level; had it fallen back to a lower one,
            // the comparison would prove nothing about this level.
            ASSERT_EQ(core.cpu_level, level);
            // Sized by stride, not by row, so the comparison below also covers the bytes between
            // rows and shows a fast write there that the reference does not make.
            Guarded<uint8_t> expected(size_t(dest_stride) * size_t(height));
            Guarded<uint8_t> actual(size_t(dest_stride) * size_t(height));
            reference.FilterFrame(source.data(), source_stride, expected.data(), dest_stride);
            core.FilterFrame(source.data(), source_stride, actual.data(), dest_stride);
            // Compared ahead of the pixels, so a wrong mark is reported as such and not as a wrong
            // output byte.
            ASSERT_EQ(testing_support::MarkEntries(core.mark_map),
                      testing_support::MarkEntries(reference.mark_map))
                << "width " << width << " height " << height;
            ASSERT_EQ(actual.values(), expected.values())
                << "width " << width << " height " << height;
            ASSERT_TRUE(actual.GuardsIntact()) << "width " << width << " height " << height;
        }
    });
}

// The planar output table this build's ladder gives at `level` (by its name).
kestrova::PlanarOutputKernels ExpectedPlanarOutputTable(const std::string& level) {
#if defined(__x86_64__)
    if (level == "avx2")
        return {kestrova::avx2::BlendPlanarRow8, kestrova::avx2::BlendPlanarRow16,
                kestrova::avx2::PaintPlanarRow8, kestrova::avx2::PaintPlanarRow16};
    if (level == "sse2")
        return {kestrova::sse2::BlendPlanarRow8, kestrova::sse2::BlendPlanarRow16,
                kestrova::sse2::PaintPlanarRow8, kestrova::sse2::PaintPlanarRow16};
#elif defined(__aarch64__)
    if (level == "neon")
        return {kestrova::neon::BlendPlanarRow8, kestrova::neon::BlendPlanarRow16,
                kestrova::neon::PaintPlanarRow8, kestrova::neon::PaintPlanarRow16};
#endif
    return {kestrova::BlendPlanarRow8_c, kestrova::BlendPlanarRow16_c, kestrova::PaintPlanarRow8_c,
            kestrova::PaintPlanarRow16_c};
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
    // The planar output's table at this CPU's level, entry by entry.
    const kestrova::PlanarOutputKernels planar =
        kestrova::PlanarOutputKernelsFor(kestrova::kHighestCpuLevel);
    const kestrova::PlanarOutputKernels want = ExpectedPlanarOutputTable(expected);
    EXPECT_EQ(planar.blend_row8, want.blend_row8);
    EXPECT_EQ(planar.blend_row16, want.blend_row16);
    EXPECT_EQ(planar.paint_row8, want.paint_row8);
    EXPECT_EQ(planar.paint_row16, want.paint_row16);
}

}  // namespace

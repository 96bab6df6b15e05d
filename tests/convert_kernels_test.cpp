// Every fast conversion kernel against its plain reference, on seeded random
// input with guard bytes around what it writes. Inputs are vectors of exactly
// their size, so that a read past one shows under AddressSanitizer. A failure
// names the seed and the level; KESTROVA_CHECK_SEED=N repeats it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/support/checked.h"

namespace {

using kestrova::CpuLevel;
using testing_support::Guarded;
using testing_support::RandomRows;
using testing_support::Where;

// Planar samples of one row, each plane in a vector of its own.
struct PlanarRow {
    std::vector<uint8_t> luma, u, v;
};

PlanarRow RandomPlanarRow(std::mt19937& random, int pairs) {
    return {RandomRows(random, 1, 2 * pairs), RandomRows(random, 1, pairs),
            RandomRows(random, 1, pairs)};
}

// The row packed, with a random share of its macropixels (none, some, all)
// changed in one or more bytes: what the filter hands back.
std::vector<uint8_t> FilteredRow(std::mt19937& random, const PlanarRow& source, int pairs) {
    std::vector<uint8_t> yuy2(4 * size_t(pairs));
    convert::PackRow_c(source.luma.data(), source.u.data(), source.v.data(), pairs, yuy2.data());
    const uint32_t share = std::vector<uint32_t>{0, 3, 50, 100}[random() % 4];
    for (int m = 0; m < pairs; ++m) {
        if (random() % 100 >= share) continue;
        do {
            yuy2[4 * size_t(m) + random() % 4] ^= uint8_t(1 + random() % 255);
        } while (random() % 3 == 0);
    }
    return yuy2;
}

template <class T>
void Fill(Guarded<T>& guarded, const std::vector<T>& values) {
    std::copy(values.begin(), values.end(), guarded.data());
}

// Runs body(fast, random, pairs) at every fast level for 0 .. 150 pairs, the
// random numbers seeded alike at each level.
template <class Body>
void ForEachFastLevelAndWidth(Body body) {
    const uint32_t seed = testing_support::CheckSeed();
    for (const CpuLevel level : testing_support::FastLevels()) {
        SCOPED_TRACE(Where(seed, level));
        const convert::ConvertKernels fast = convert::ConvertKernelsFor(level);
        std::mt19937 random(seed);
        for (int32_t pairs = 0; pairs <= 150; ++pairs) {
            SCOPED_TRACE("pairs " + std::to_string(pairs));
            body(fast, random, pairs);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(ConvertKernels, PackRowMatchesTheReference) {
    ForEachFastLevelAndWidth([](const convert::ConvertKernels& fast, std::mt19937& random,
                                int32_t pairs) {
        const PlanarRow source = RandomPlanarRow(random, pairs);
        Guarded<uint8_t> expected(4 * size_t(pairs)), actual(4 * size_t(pairs));
        convert::PackRow_c(source.luma.data(), source.u.data(), source.v.data(), pairs,
                           expected.data());
        fast.pack_row(source.luma.data(), source.u.data(), source.v.data(), pairs, actual.data());
        ASSERT_EQ(actual.values(), expected.values());
        ASSERT_TRUE(actual.GuardsIntact());
    });
}

// The planar rows start as the source and end as the filtered row; the count
// is checked along with them. The 4:2:0 unpack leaves the chroma rows alone.
TEST(ConvertKernels, UnpackRowsMatchTheReference) {
    struct Rows {
        Guarded<uint8_t> luma, u, v;
        explicit Rows(const PlanarRow& row)
            : luma(row.luma.size()), u(row.u.size()), v(row.v.size()) {
            Fill(luma, row.luma);
            Fill(u, row.u);
            Fill(v, row.v);
        }
        bool GuardsIntact() const {
            return luma.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact();
        }
    };
    ForEachFastLevelAndWidth(
        [](const convert::ConvertKernels& fast, std::mt19937& random, int32_t pairs) {
            const PlanarRow source = RandomPlanarRow(random, pairs);
            const std::vector<uint8_t> filtered = FilteredRow(random, source, pairs);

            Rows expected(source), actual(source);
            EXPECT_EQ(fast.unpack_row(filtered.data(), pairs, actual.luma.data(), actual.u.data(),
                                      actual.v.data()),
                      convert::UnpackRow_c(filtered.data(), pairs, expected.luma.data(),
                                           expected.u.data(), expected.v.data()));
            ASSERT_EQ(actual.luma.values(), expected.luma.values());
            ASSERT_EQ(actual.u.values(), expected.u.values());
            ASSERT_EQ(actual.v.values(), expected.v.values());
            ASSERT_TRUE(actual.GuardsIntact());

            Rows luma_expected(source), luma_actual(source);
            EXPECT_EQ(fast.unpack_luma_row(filtered.data(), pairs, luma_actual.luma.data(),
                                           luma_actual.u.data(), luma_actual.v.data()),
                      convert::UnpackLumaRow_c(filtered.data(), pairs, luma_expected.luma.data(),
                                               luma_expected.u.data(), luma_expected.v.data()))
                << "luma only";
            ASSERT_EQ(luma_actual.luma.values(), luma_expected.luma.values()) << "luma only";
            ASSERT_EQ(luma_actual.u.values(), source.u) << "luma only";
            ASSERT_EQ(luma_actual.v.values(), source.v) << "luma only";
            ASSERT_TRUE(luma_actual.GuardsIntact()) << "luma only";
        });
}

TEST(ConvertKernels, NarrowChromaRowMatchesTheReference) {
    ForEachFastLevelAndWidth(
        [](const convert::ConvertKernels& fast, std::mt19937& random, int32_t pairs) {
            const size_t n = size_t(pairs);
            for (int32_t copies = 1; copies <= 3; ++copies) {
                SCOPED_TRACE(std::to_string(copies) + " copies");
                const std::vector<uint8_t> rows[3] = {RandomRows(random, 1, 4 * pairs),
                                                      RandomRows(random, 1, 4 * pairs),
                                                      RandomRows(random, 1, 4 * pairs)};
                // Only the first `copies` rows are given.
                const uint8_t* const row_pointers[3] = {rows[0].data(),
                                                        copies > 1 ? rows[1].data() : nullptr,
                                                        copies > 2 ? rows[2].data() : nullptr};
                const PlanarRow original = RandomPlanarRow(random, pairs);
                Guarded<uint8_t> expected_u(n), expected_v(n), u(n), v(n);
                for (Guarded<uint8_t>* plane : {&expected_u, &u})
                    Fill(*plane, original.u);
                for (Guarded<uint8_t>* plane : {&expected_v, &v})
                    Fill(*plane, original.v);
                convert::NarrowChromaRow_c(row_pointers, copies, pairs, expected_u.data(),
                                           expected_v.data());
                fast.narrow_chroma_row(row_pointers, copies, pairs, u.data(), v.data());
                ASSERT_EQ(u.values(), expected_u.values());
                ASSERT_EQ(v.values(), expected_v.values());
                ASSERT_TRUE(u.GuardsIntact() && v.GuardsIntact());
            }
        });
}

// The level the ladder picks by itself. Under an emulated CPU the test run
// names the level it expects in KESTROVA_EXPECT_CPU_LEVEL.
TEST(ConvertKernels, LadderPicksTheLevelOfThisCpu) {
    const char* expected = std::getenv("KESTROVA_EXPECT_CPU_LEVEL");
    if (!expected) GTEST_SKIP() << "KESTROVA_EXPECT_CPU_LEVEL is not set";
    const CpuLevel detected = kestrova::DetectCpuLevel();
    EXPECT_STREQ(kestrova::CpuLevelName(detected), expected);
    // Asked for the highest level, the ladder stops at this CPU's.
    const convert::ConvertKernels picked = convert::ConvertKernelsFor(kestrova::kHighestCpuLevel);
    const std::string level = expected;
    const convert::ConvertKernels want =
        level == "avx2"
            ? convert::ConvertKernels{convert::avx2::PackRow, convert::avx2::UnpackRow,
                                      convert::avx2::UnpackLumaRow, convert::avx2::NarrowChromaRow}
        : level == "sse2"
            ? convert::ConvertKernels{convert::sse2::PackRow, convert::sse2::UnpackRow,
                                      convert::sse2::UnpackLumaRow, convert::sse2::NarrowChromaRow}
            : convert::ConvertKernelsFor(CpuLevel::kPlain);
    EXPECT_EQ(picked.pack_row, want.pack_row);
    EXPECT_EQ(picked.unpack_row, want.unpack_row);
    EXPECT_EQ(picked.unpack_luma_row, want.unpack_luma_row);
    EXPECT_EQ(picked.narrow_chroma_row, want.narrow_chroma_row);
}

}  // namespace

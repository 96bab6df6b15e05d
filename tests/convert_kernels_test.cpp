// Every fast conversion kernel against its plain reference, on seeded random
// input with guard bytes around what it writes. Inputs are vectors of exactly
// their size, so that a read past one shows under AddressSanitizer. A failure
// names the seed and the level; KESTROVA_CHECK_SEED=N repeats it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "tests/support/checked.h"

namespace {

using kestrova::CpuLevel;
using testing_support::Guarded;
using testing_support::RandomRows;
using testing_support::RandomSample;

// Planar samples of one row, each plane in a vector of its own.
struct PlanarRow {
    // The two chroma vectors have equal length. Code further down takes its buffer sizes from
    // these vectors, so the same struct carries 4:2:2 and 4:1:1 rows.
    std::vector<uint8_t> luma, u, v;
};

// `chroma_samples` of each chroma plane: pairs, or for 4:1:1 (pairs + 1) / 2.
PlanarRow RandomPlanarRow(std::mt19937& random, int pairs, int chroma_samples) {
    // A braced list is evaluated left to right, so luma, U and V draw from the generator in a
    // fixed order. As arguments of a function call their order would be unspecified, and a seed
    // could give other rows under another compiler.
    return {RandomRows(random, 1, 2 * pairs), RandomRows(random, 1, chroma_samples),
            RandomRows(random, 1, chroma_samples)};
}
PlanarRow RandomPlanarRow(std::mt19937& random, int pairs) {
    return RandomPlanarRow(random, pairs, pairs);
}

int Chroma411(int pairs) {
    // Rounds up so that the last macropixel of an odd row has a sample: 5 pairs give 3 samples,
    // the third for macropixel 4 alone. No pairs give 0 samples.
    return (pairs + 1) / 2;
}

// A YUY2 row with a random share of its macropixels (none, some, all)
// changed in one or more bytes: what the filter hands back.
std::vector<uint8_t> Filtered(std::mt19937& random, std::vector<uint8_t> yuy2) {
    // A macropixel is four bytes, so the row length has to be a multiple of 4. An empty row gives
    // 0 pairs: the loop is skipped and the row comes back empty, though the draw for the share is
    // still used up.
    const int pairs = int(yuy2.size() / 4);
    const uint32_t share = std::vector<uint32_t>{0, 3, 50, 100}[random() % 4];
    for (int m = 0; m < pairs; ++m) {
        // The draw is 0 to 99, so a share of 0 skips every macropixel and a share of 100 skips
        // none.
        if (random() % 100 >= share) continue;
        // One byte is hit at least, and after each hit another follows one time in three. The same
        // byte can be hit again and two equal masks cancel, so a chosen macropixel may end as it
        // began. The tests therefore take the expected count from the reference kernels, not from
        // the share.
        do {
            // The mask is 1 to 255, never 0, so each single hit does change its byte.
            yuy2[4 * size_t(m) + random() % 4] ^= uint8_t(1 + random() % 255);
        } while (random() % 3 == 0);
    }
    // The row came in by value, so a caller that passes a named vector keeps its unfiltered bytes.
    return yuy2;
}

// The row packed and filtered.
std::vector<uint8_t> FilteredRow(std::mt19937& random, const PlanarRow& source, int pairs) {
    std::vector<uint8_t> yuy2(4 * size_t(pairs));
    // The reference does the packing, so the unpack tests get the same input whatever the fast
    // pack kernel does, and a failure there points at the unpack.
    convert::PackRow_c(source.luma.data(), source.u.data(), source.v.data(), pairs, yuy2.data());
    return Filtered(random, std::move(yuy2));
}

template <class T>
void Fill(Guarded<T>& guarded, const std::vector<T>& values) {
    // Nothing here checks the length: `guarded` must have room for all of `values`, or the copy
    // itself would write over the guard bytes.
    std::copy(values.begin(), values.end(), guarded.data());
}

// Runs body(fast, random, pairs) at every fast level for 0 .. 300 pairs, odd
// and even (every tail, for 4:1:1 both parities of pairs), the random numbers
// seeded alike at each level.
template <class Body>
void ForEachFastLevelAndWidth(Body body) {
    testing_support::ForEachFastLevel([&](CpuLevel level, std::mt19937& random) {
        // The table is fetched once a level and stays the same for all widths, so the trace of a
        // failure needs only the level and the pairs.
        const convert::ConvertKernels fast = convert::ConvertKernelsFor(level);
        // At 0 pairs the vectors are empty and data() may be null, so a kernel must neither read
        // nor write there. The widest row is 600 luma bytes, or 1200 bytes of YUY2.
        for (int32_t pairs = 0; pairs <= 300; ++pairs) {
            SCOPED_TRACE("pairs " + std::to_string(pairs));
            body(fast, random, pairs);
            // An ASSERT in the body returns from the body only. Without this test the loop would
            // go on and report up to 300 more widths for one fault. A failed EXPECT is not fatal
            // and lets the loop run on.
            if (::testing::Test::HasFatalFailure()) return;
        }
    });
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
        // values() covers the row alone, so a write before or after it shows only here.
        ASSERT_TRUE(actual.GuardsIntact());
    });
}

// A planar row in guarded buffers, for the kernels that unpack in place.
struct Rows {
    Guarded<uint8_t> luma, u, v;
    // Each buffer is exactly as long as its plane, so for 4:1:1 the guards sit right behind the
    // (pairs + 1) / 2 chroma samples.
    explicit Rows(const PlanarRow& row) : luma(row.luma.size()), u(row.u.size()), v(row.v.size()) {
        Fill(luma, row.luma);
        Fill(u, row.u);
        Fill(v, row.v);
    }
    bool GuardsIntact() const {
        return luma.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact();
    }
};

// The planar rows start as the source and end as the filtered row; the count
// is checked along with them. The 4:2:0 unpack leaves the chroma rows alone.
TEST(ConvertKernels, UnpackRowsMatchTheReference) {
    ForEachFastLevelAndWidth(
        [](const convert::ConvertKernels& fast, std::mt19937& random, int32_t pairs) {
            const PlanarRow source = RandomPlanarRow(random, pairs);
            const std::vector<uint8_t> filtered = FilteredRow(random, source, pairs);

            // Unpacking counts against the old samples in the planes and then overwrites them, so
            // each side needs a copy of its own. On shared planes the second call would find the
            // filtered samples already there and count no change.
            Rows expected(source), actual(source);
            // The count is only EXPECTed, so that after a wrong count the planes are still
            // compared and the report shows whether the samples differ too.
            EXPECT_EQ(fast.unpack_row(filtered.data(), pairs, actual.luma.data(), actual.u.data(),
                                      actual.v.data()),
                      convert::UnpackRow_c(filtered.data(), pairs, expected.luma.data(),
                                           expected.u.data(), expected.v.data()));
            ASSERT_EQ(actual.luma.values(), expected.luma.values());
            ASSERT_EQ(actual.u.values(), expected.u.values());
            ASSERT_EQ(actual.v.values(), expected.v.values());
            ASSERT_TRUE(actual.GuardsIntact());

            // Fresh copies again, as the first pair already holds the filtered samples.
            Rows luma_expected(source), luma_actual(source);
            EXPECT_EQ(fast.unpack_luma_row(filtered.data(), pairs, luma_actual.luma.data(),
                                           luma_actual.u.data(), luma_actual.v.data()),
                      convert::UnpackLumaRow_c(filtered.data(), pairs, luma_expected.luma.data(),
                                               luma_expected.u.data(), luma_expected.v.data()))
                << "luma only";
            ASSERT_EQ(luma_actual.luma.values(), luma_expected.luma.values()) << "luma only";
            // Compared with the source and not with the reference's planes: if both kernels wrote
            // chroma in the same way, a comparison of the two would pass.
            ASSERT_EQ(luma_actual.u.values(), source.u) << "luma only";
            ASSERT_EQ(luma_actual.v.values(), source.v) << "luma only";
            ASSERT_TRUE(luma_actual.GuardsIntact()) << "luma only";
        });
}

TEST(ConvertKernels, NarrowChromaRowMatchesTheReference) {
    ForEachFastLevelAndWidth(
        [](const convert::ConvertKernels& fast, std::mt19937& random, int32_t pairs) {
            const size_t n = size_t(pairs);
            // The copies are the YUY2 rows that share one chroma row. Three occur in 4:2:0 per
            // field: at height 6, chroma row 1 feeds luma rows 1, 3 and 5.
            for (int32_t copies = 1; copies <= 3; ++copies) {
                SCOPED_TRACE(std::to_string(copies) + " copies");
                // These rows have nothing to do with the planes below, so nearly every sample has
                // changed and takes the rounded mean of its copies: 10 and 13 give (23 + 1) / 2 =
                // 12, and 10, 10 and 12 give (32 + 1) / 3 = 11.
                const std::vector<uint8_t> rows[3] = {RandomRows(random, 1, 4 * pairs),
                                                      RandomRows(random, 1, 4 * pairs),
                                                      RandomRows(random, 1, 4 * pairs)};
                // Only the first `copies` rows are given.
                const uint8_t* const row_pointers[3] = {rows[0].data(),
                                                        copies > 1 ? rows[1].data() : nullptr,
                                                        copies > 2 ? rows[2].data() : nullptr};
                // Both sides start from the same old samples, which the narrowing may keep where
                // no copy differs from them. Different starting planes could then give different
                // results from two correct kernels.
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

                // Interleaved, the reference gives the planar means U V U V ..
                const std::vector<uint8_t> planar_u = expected_u.values();
                const std::vector<uint8_t> planar_v = expected_v.values();
                std::vector<uint8_t> interleaved;
                // Macropixel m puts its U at byte 2 * m and its V at 2 * m + 1.
                for (size_t m = 0; m < n; ++m)
                    interleaved.insert(interleaved.end(), {planar_u[m], planar_v[m]});
                Guarded<uint8_t> expected_uv(2 * n), uv(2 * n);
                // RandomRows is called anew for each buffer, so unlike the planar planes these two
                // start with different bytes. A byte that both kernels left unwritten would then
                // almost surely differ, and the result may not depend on what the row held before.
                for (Guarded<uint8_t>* plane : {&expected_uv, &uv})
                    Fill(*plane, RandomRows(random, 1, 2 * pairs));
                convert::NarrowNv12Row_c(row_pointers, copies, pairs, expected_uv.data());
                fast.narrow_nv12_row(row_pointers, copies, pairs, uv.data());
                // The NV12 reference is first held to the planar one, so a failure here concerns
                // the references and the next line the fast kernel.
                ASSERT_EQ(expected_uv.values(), interleaved) << "NV12 reference";
                ASSERT_EQ(uv.values(), expected_uv.values()) << "NV12";
                ASSERT_TRUE(uv.GuardsIntact()) << "NV12";
            }
        });
}

// 4:1:1: each chroma sample feeds two macropixels, the last of an odd row one.
TEST(ConvertKernels, Pack411RowMatchesTheReference) {
    ForEachFastLevelAndWidth(
        [](const convert::ConvertKernels& fast, std::mt19937& random, int32_t pairs) {
            // With 5 pairs each chroma vector holds 3 samples, so a kernel that loads a fourth
            // reads past its end.
            const PlanarRow source = RandomPlanarRow(random, pairs, Chroma411(pairs));
            Guarded<uint8_t> expected(4 * size_t(pairs)), actual(4 * size_t(pairs));
            convert::Pack411Row_c(source.luma.data(), source.u.data(), source.v.data(), pairs,
                                  expected.data());
            fast.pack_411_row(source.luma.data(), source.u.data(), source.v.data(), pairs,
                              actual.data());
            ASSERT_EQ(actual.values(), expected.values());
            ASSERT_TRUE(actual.GuardsIntact());
        });
}

TEST(ConvertKernels, Unpack411RowMatchesTheReference) {
    ForEachFastLevelAndWidth(
        [](const convert::ConvertKernels& fast, std::mt19937& random, int32_t pairs) {
            const PlanarRow source = RandomPlanarRow(random, pairs, Chroma411(pairs));
            std::vector<uint8_t> packed(4 * size_t(pairs));
            // Packed by the reference, so that the result does not hang on the fast 4:1:1 pack.
            convert::Pack411Row_c(source.luma.data(), source.u.data(), source.v.data(), pairs,
                                  packed.data());
            // Macropixels are changed one by one, so two that share a chroma sample can come back
            // with different values. The unpack has to merge them: 10 and 13 become 12, from a
            // mean of 11.5.
            const std::vector<uint8_t> filtered = Filtered(random, packed);

            Rows expected(source), actual(source);
            // The count is of macropixels, not of bytes or chroma samples: two changed bytes in
            // one macropixel add one.
            EXPECT_EQ(fast.unpack_411_row(filtered.data(), pairs, actual.luma.data(),
                                          actual.u.data(), actual.v.data()),
                      convert::Unpack411Row_c(filtered.data(), pairs, expected.luma.data(),
                                              expected.u.data(), expected.v.data()));
            ASSERT_EQ(actual.luma.values(), expected.luma.values());
            ASSERT_EQ(actual.u.values(), expected.u.values());
            ASSERT_EQ(actual.v.values(), expected.v.values());
            ASSERT_TRUE(actual.GuardsIntact());
        });
}

// NV12: the chroma row is U and V interleaved, 2 * pairs bytes.
TEST(ConvertKernels, Nv12RowsMatchTheReference) {
    ForEachFastLevelAndWidth([](const convert::ConvertKernels& fast, std::mt19937& random,
                                int32_t pairs) {
        const std::vector<uint8_t> luma = RandomRows(random, 1, 2 * pairs);
        // As long as the luma row: one U and one V for every two luma samples.
        const std::vector<uint8_t> uv = RandomRows(random, 1, 2 * pairs);
        Guarded<uint8_t> expected(4 * size_t(pairs)), actual(4 * size_t(pairs));
        convert::PackNv12Row_c(luma.data(), uv.data(), pairs, expected.data());
        fast.pack_nv12_row(luma.data(), uv.data(), pairs, actual.data());
        ASSERT_EQ(actual.values(), expected.values()) << "pack";
        ASSERT_TRUE(actual.GuardsIntact()) << "pack";

        // Filtered from the reference's row; at this point the fast row is known to equal it.
        const std::vector<uint8_t> filtered = Filtered(random, expected.values());
        // Only luma gets guarded copies, because it is the only plane this unpack writes.
        Guarded<uint8_t> expected_luma(luma.size()), actual_luma(luma.size());
        Fill(expected_luma, luma);
        Fill(actual_luma, luma);
        // The old chroma goes in as const and is not written, so both calls can share one row.
        // Each call has its own luma, which the unpack overwrites.
        EXPECT_EQ(
            fast.unpack_luma_nv12_row(filtered.data(), pairs, actual_luma.data(), uv.data()),
            convert::UnpackLumaNv12Row_c(filtered.data(), pairs, expected_luma.data(), uv.data()));
        ASSERT_EQ(actual_luma.values(), expected_luma.values()) << "unpack";
        ASSERT_TRUE(actual_luma.GuardsIntact()) << "unpack";
    });
}

// UYVY to YUY2, back in place with the count, and the count of two YUY2 rows.
TEST(ConvertKernels, SwapRowsMatchTheReference) {
    ForEachFastLevelAndWidth(
        [](const convert::ConvertKernels& fast, std::mt19937& random, int32_t pairs) {
            const size_t bytes = 4 * size_t(pairs);
            const std::vector<uint8_t> uyvy = RandomRows(random, 1, 4 * pairs);
            Guarded<uint8_t> expected(bytes), actual(bytes);
            // Swapping exchanges the two bytes of each pair, so 1 2 3 4 becomes 2 1 4 3. Doing it
            // twice gives the row back, which is why the same exchange serves both directions.
            convert::SwapRow_c(uyvy.data(), pairs, expected.data());
            fast.swap_row(uyvy.data(), pairs, actual.data());
            ASSERT_EQ(actual.values(), expected.values()) << "swap";
            ASSERT_TRUE(actual.GuardsIntact()) << "swap";

            const std::vector<uint8_t> filtered = Filtered(random, expected.values());
            Guarded<uint8_t> expected_uyvy(bytes), actual_uyvy(bytes);
            // The old UYVY row has to be in the destination beforehand, since the count comes from
            // comparing it with the filtered row as it is overwritten.
            Fill(expected_uyvy, uyvy);
            Fill(actual_uyvy, uyvy);
            EXPECT_EQ(fast.unswap_row(filtered.data(), pairs, actual_uyvy.data()),
                      convert::UnswapRow_c(filtered.data(), pairs, expected_uyvy.data()));
            ASSERT_EQ(actual_uyvy.values(), expected_uyvy.values()) << "unswap";
            ASSERT_TRUE(actual_uyvy.GuardsIntact()) << "unswap";

            // Here the packed row stands in for the old UYVY row. Both inputs are only read, so
            // the two calls can take the same pointers.
            EXPECT_EQ(fast.count_changed_row(expected.data(), filtered.data(), pairs),
                      convert::CountChangedRow_c(expected.data(), filtered.data(), pairs))
                << "count";
        });
}

std::vector<uint16_t> RandomWords(std::mt19937& random, int count, int depth) {
    std::vector<uint16_t> words(static_cast<size_t>(count));
    for (uint16_t& word : words)
        word = RandomSample<uint16_t>(random, depth);
    return words;
}

TEST(ConvertKernels, PackDeepRowMatchesTheReference) {
    ForEachFastLevelAndWidth([](const convert::ConvertKernels& fast, std::mt19937& random,
                                int32_t pairs) {
        // From one bit more than a byte up to the full uint16_t, so the narrowing to 8 bits is
        // tried at every shift, with new samples for each depth.
        for (int depth = 9; depth <= 16; ++depth) {
            SCOPED_TRACE("depth " + std::to_string(depth));
            const std::vector<uint16_t> luma = RandomWords(random, 2 * pairs, depth);
            const std::vector<uint16_t> u = RandomWords(random, pairs, depth);
            const std::vector<uint16_t> v = RandomWords(random, pairs, depth);
            Guarded<uint8_t> expected(4 * size_t(pairs)), actual(4 * size_t(pairs));
            // Words go in and bytes come out: each sample becomes one byte of the YUY2 row. The
            // depth must be the one the samples were drawn for, as the kernels scale by it.
            convert::PackDeepRow_c(luma.data(), u.data(), v.data(), pairs, depth, expected.data());
            fast.pack_deep_row(luma.data(), u.data(), v.data(), pairs, depth, actual.data());
            ASSERT_EQ(actual.values(), expected.values());
            ASSERT_TRUE(actual.GuardsIntact());
        }
    });
}

// Sets the length of the variant lists below. A list with more entries than the ladder has rungs
// does not compile; a shorter one is padded with null, which reads as a rung without a variant.
constexpr size_t kRungs = std::size(kestrova::kCpuLadder);

// Where `level` is on this build's ladder, or kRungs.
size_t RungOf(CpuLevel level) {
    // When nothing matches, find returns the end, and its distance from the beginning is kRungs.
    // That is no valid rung: ExpectLadderTable indexes the variants up to and including the rung
    // it is given.
    return size_t(
        std::find(std::begin(kestrova::kCpuLadder), std::end(kestrova::kCpuLadder), level) -
        std::begin(kestrova::kCpuLadder));
}

// Expects `table`, the ladder's table at kCpuLadder[rung], to hold in each
// entry the variant of that rung, or where it has none of its own the one of
// the nearest rung below it that has. Each entry's variants, one a rung and
// null where the rung has none, are the ladder's facts written once.
void ExpectLadderTable(const convert::ConvertKernels& table, size_t rung) {
    using K = convert::ConvertKernels;
    size_t entries = 0;
    // Fn is deduced from the member pointer alone. type_identity_t keeps the list out of the
    // deduction, which a braced list with nullptr in it could not take part in.
    const auto entry = [&]<class Fn>(const char* name, Fn* K::*member,
                                     std::type_identity_t<std::array<Fn*, kRungs>> variants) {
        // Each list starts with the plain reference, so this is no longer null after rung 0.
        Fn* expected = nullptr;
        // Later rungs overwrite earlier ones and null leaves the choice alone. For pack_411_row at
        // the AVX2 rung the steps are Pack411Row_c, sse2::Pack411Row, null, so the SSE2 variant is
        // expected.
        for (size_t r = 0; r <= rung; ++r)
            if (variants[r]) expected = variants[r];
        // Compares the function pointers themselves, so a table that holds another kernel with
        // equal output still fails. As an EXPECT it lets one run name every wrong entry.
        EXPECT_EQ(table.*member, expected) << name;
        ++entries;
    };
    using namespace convert;
#if defined(__x86_64__)
    // The plain reference, SSE2, AVX2.
    entry("pack_row", &K::pack_row, {PackRow_c, sse2::PackRow, avx2::PackRow});
    entry("unpack_row", &K::unpack_row, {UnpackRow_c, sse2::UnpackRow, avx2::UnpackRow});
    entry("unpack_luma_row", &K::unpack_luma_row,
          {UnpackLumaRow_c, sse2::UnpackLumaRow, avx2::UnpackLumaRow});
    entry("narrow_chroma_row", &K::narrow_chroma_row,
          {NarrowChromaRow_c, sse2::NarrowChromaRow, avx2::NarrowChromaRow});
    entry("pack_411_row", &K::pack_411_row, {Pack411Row_c, sse2::Pack411Row, nullptr});
    entry("unpack_411_row", &K::unpack_411_row,
          {Unpack411Row_c, sse2::Unpack411Row, avx2::Unpack411Row});
    // With null for SSE2, the SSE2 table must still hold the plain reference here.
    entry("pack_nv12_row", &K::pack_nv12_row, {PackNv12Row_c, nullptr, avx2::PackNv12Row});
    entry("unpack_luma_nv12_row", &K::unpack_luma_nv12_row,
          {UnpackLumaNv12Row_c, sse2::UnpackLumaNv12Row, avx2::UnpackLumaNv12Row});
    entry("narrow_nv12_row", &K::narrow_nv12_row, {NarrowNv12Row_c, nullptr, avx2::NarrowNv12Row});
    entry("swap_row", &K::swap_row, {SwapRow_c, nullptr, avx2::SwapRow});
    entry("unswap_row", &K::unswap_row, {UnswapRow_c, sse2::UnswapRow, avx2::UnswapRow});
    entry("count_changed_row", &K::count_changed_row,
          {CountChangedRow_c, sse2::CountChangedRow, avx2::CountChangedRow});
    entry("pack_deep_row", &K::pack_deep_row,
          {PackDeepRow_c, sse2::PackDeepRow, avx2::PackDeepRow});
    // No rung adds a variant to the row means, so every level must hold the reference.
    entry("mean_rows", &K::mean_rows, {MeanRows_c, nullptr, nullptr});
    entry("mean_rows16", &K::mean_rows16, {MeanRows16_c, nullptr, nullptr});
#elif defined(__aarch64__)
    // The plain reference, NEON.
    entry("pack_row", &K::pack_row, {PackRow_c, neon::PackRow});
    entry("unpack_row", &K::unpack_row, {UnpackRow_c, neon::UnpackRow});
    entry("unpack_luma_row", &K::unpack_luma_row, {UnpackLumaRow_c, neon::UnpackLumaRow});
    entry("narrow_chroma_row", &K::narrow_chroma_row, {NarrowChromaRow_c, neon::NarrowChromaRow});
    entry("pack_411_row", &K::pack_411_row, {Pack411Row_c, neon::Pack411Row});
    entry("unpack_411_row", &K::unpack_411_row, {Unpack411Row_c, neon::Unpack411Row});
    entry("pack_nv12_row", &K::pack_nv12_row, {PackNv12Row_c, neon::PackNv12Row});
    entry("unpack_luma_nv12_row", &K::unpack_luma_nv12_row,
          {UnpackLumaNv12Row_c, neon::UnpackLumaNv12Row});
    entry("narrow_nv12_row", &K::narrow_nv12_row, {NarrowNv12Row_c, neon::NarrowNv12Row});
    entry("swap_row", &K::swap_row, {SwapRow_c, neon::SwapRow});
    entry("unswap_row", &K::unswap_row, {UnswapRow_c, neon::UnswapRow});
    entry("count_changed_row", &K::count_changed_row, {CountChangedRow_c, neon::CountChangedRow});
    entry("pack_deep_row", &K::pack_deep_row, {PackDeepRow_c, neon::PackDeepRow});
    entry("mean_rows", &K::mean_rows, {MeanRows_c, nullptr});
    entry("mean_rows16", &K::mean_rows16, {MeanRows16_c, nullptr});
#else
    (void)entry;
    // Skipping returns from this function, so the size check below is not reached with a count of
    // 0.
    GTEST_SKIP() << "no ladder above the plain table on this architecture";
#endif
    // Works because the table holds nothing but function pointers of one size: 15 entries of 8
    // bytes make 120. A new kernel makes the struct larger and fails here until it gets an entry
    // in each architecture's list. Checking one entry twice would upset the count as well.
    EXPECT_EQ(entries * sizeof(void (*)()), sizeof(K)) << "an entry of the table is not checked";
}

TEST(ConvertKernels, EachLevelAddsItsOwnVariants) {
    testing_support::ForEachLevel([](CpuLevel level) {
        // The rung comes from the level's place on the ladder, so the order of kCpuLadder has to
        // match the columns of the variant lists.
        ExpectLadderTable(convert::ConvertKernelsFor(level), RungOf(level));
    });
}

// The level the ladder picks by itself. Under an emulated CPU the test run
// names the level it expects in KESTROVA_EXPECT_CPU_LEVEL.
TEST(ConvertKernels, LadderPicksTheLevelOfThisCpu) {
    const char* expected = std::getenv("KESTROVA_EXPECT_CPU_LEVEL");
    if (!expected) GTEST_SKIP() << "KESTROVA_EXPECT_CPU_LEVEL is not set";
    // Compares the text; == on two C strings would compare addresses. A mismatch does not end the
    // test, so the table is still checked.
    EXPECT_STREQ(kestrova::CpuLevelName(kestrova::DetectCpuLevel()), expected);
    // The rung is looked up from the expected name and not from the detected level, so the table
    // check below does not lean on the detection.
    const auto named = std::find_if(
        std::begin(kestrova::kCpuLadder), std::end(kestrova::kCpuLadder),
        [&](CpuLevel level) { return std::string(kestrova::CpuLevelName(level)) == expected; });
    // This has to be an ASSERT: past the end of the ladder there is no level to dereference for
    // the rung.
    ASSERT_NE(named, std::end(kestrova::kCpuLadder))
        << expected << " is not on this build's ladder";
    // Asked for the highest level, the ladder stops at this CPU's.
    ExpectLadderTable(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel), RungOf(*named));
}

}  // namespace

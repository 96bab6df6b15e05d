// The 4:2:0 row mapping, the narrowing rule, and whole frames to YUY2 and
// back: lossless where nothing changed, the changed count and the narrowed
// chroma where something did, at every level, with padded strides.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert/chroma_rows.h"
#include "convert/frames.h"
#include "tests/support/checked.h"

namespace {

using convert::Chroma;
using convert::ChromaRows;
using kestrova::CpuLevel;
using testing_support::Guarded;
using testing_support::RandomRows;
using testing_support::RandomStride;

const char* Name(ChromaRows rows) {
    return rows == ChromaRows::kPerField ? "per field" : "per frame";
}

std::vector<int32_t> ForwardMap(int32_t height, ChromaRows rows) {
    std::vector<int32_t> chroma_rows;
    for (int32_t y = 0; y < height; ++y)
        chroma_rows.push_back(convert::ChromaRowFor(y, height, rows));
    return chroma_rows;
}

std::vector<std::vector<int32_t>> InverseMap(int32_t height, ChromaRows rows) {
    std::vector<std::vector<int32_t>> luma_rows;
    for (int32_t c = 0; c < convert::ChromaRowCount(height); ++c) {
        const convert::LumaRows fed = convert::LumaRowsFor(c, height, rows);
        luma_rows.emplace_back(fed.rows.begin(), fed.rows.begin() + fed.count);
    }
    return luma_rows;
}

// Written out by hand. Per field, a frame of 4n + 2 rows ends in a bottom-field
// luma row whose own chroma row would lie past the frame: it takes the bottom
// field's last chroma row, which then feeds three luma rows.
TEST(ChromaRows, MatchTheTableForSmallFrames) {
    struct Case {
        int32_t height;
        ChromaRows rows;
        std::vector<int32_t> chroma_of_luma;
        std::vector<std::vector<int32_t>> luma_of_chroma;
    };
    const Case cases[] = {
        {4, ChromaRows::kPerField, {0, 1, 0, 1}, {{0, 2}, {1, 3}}},
        {5, ChromaRows::kPerField, {0, 1, 0, 1, 2}, {{0, 2}, {1, 3}, {4}}},
        {6, ChromaRows::kPerField, {0, 1, 0, 1, 2, 1}, {{0, 2}, {1, 3, 5}, {4}}},
        {7, ChromaRows::kPerField, {0, 1, 0, 1, 2, 3, 2}, {{0, 2}, {1, 3}, {4, 6}, {5}}},
        {4, ChromaRows::kPerFrame, {0, 0, 1, 1}, {{0, 1}, {2, 3}}},
        {5, ChromaRows::kPerFrame, {0, 0, 1, 1, 2}, {{0, 1}, {2, 3}, {4}}},
        {6, ChromaRows::kPerFrame, {0, 0, 1, 1, 2, 2}, {{0, 1}, {2, 3}, {4, 5}}},
        {7, ChromaRows::kPerFrame, {0, 0, 1, 1, 2, 2, 3}, {{0, 1}, {2, 3}, {4, 5}, {6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.height) + ", " + Name(c.rows));
        EXPECT_EQ(ForwardMap(c.height, c.rows), c.chroma_of_luma);
        EXPECT_EQ(InverseMap(c.height, c.rows), c.luma_of_chroma);
    }
}

// Every height 1 .. 12: per field, luma row y takes 2 * (y / 4) + y % 2 where
// that row exists, else the last chroma row of its own field; per frame,
// y / 2. The inverse lists each luma row under exactly the chroma row it
// takes, one to three of them per chroma row.
TEST(ChromaRows, HoldForEveryHeightUpToTwelve) {
    for (int32_t height = 1; height <= 12; ++height) {
        const int32_t count = convert::ChromaRowCount(height);
        EXPECT_EQ(count, (height + 1) / 2);
        for (const ChromaRows rows : {ChromaRows::kPerField, ChromaRows::kPerFrame}) {
            SCOPED_TRACE("height " + std::to_string(height) + ", " + Name(rows));
            const std::vector<int32_t> forward = ForwardMap(height, rows);
            for (int32_t y = 0; y < height; ++y) {
                const int32_t c = forward[size_t(y)];
                ASSERT_GE(c, 0) << "luma row " << y;
                ASSERT_LT(c, count) << "luma row " << y;
                if (rows == ChromaRows::kPerFrame) {
                    EXPECT_EQ(c, y / 2) << "luma row " << y;
                    continue;
                }
                const int32_t own = 2 * (y / 4) + y % 2;
                if (own < count) {
                    EXPECT_EQ(c, own) << "luma row " << y;
                } else if (count > 1) {
                    EXPECT_EQ(c % 2, y % 2) << "luma row " << y << " leaves its field";
                    EXPECT_GE(c + 2, count) << "luma row " << y << " skips its field's last row";
                } else {
                    EXPECT_EQ(c, 0) << "luma row " << y;
                }
            }
            const std::vector<std::vector<int32_t>> inverse = InverseMap(height, rows);
            std::vector<int32_t> listed(size_t(height), 0);
            for (int32_t c = 0; c < count; ++c) {
                const std::vector<int32_t>& fed = inverse[size_t(c)];
                EXPECT_GE(fed.size(), 1u) << "chroma row " << c;
                EXPECT_TRUE(std::is_sorted(fed.begin(), fed.end())) << "chroma row " << c;
                for (const int32_t y : fed) {
                    ASSERT_LT(y, height) << "chroma row " << c;
                    EXPECT_EQ(forward[size_t(y)], c) << "chroma row " << c << ", luma row " << y;
                    ++listed[size_t(y)];
                }
            }
            EXPECT_EQ(listed, std::vector<int32_t>(size_t(height), 1));
        }
    }
}

// One chroma sample pair, widened into `copies` rows and filtered: each case
// is put in every macropixel of a row long enough for the vector steps and
// their tails, in U with V unchanged, then in V with U unchanged.
TEST(NarrowChroma, KeepsUnchangedSamplesAndAveragesChangedOnes) {
    struct Case {
        int32_t copies;
        uint8_t original;
        std::vector<uint8_t> filtered;  // the value of each widened copy
        uint8_t expected;
    };
    const Case cases[] = {
        {1, 77, {77}, 77},               // unchanged
        {1, 10, {200}, 200},             // one copy: its value
        {2, 10, {10, 10}, 10},           // unchanged
        {2, 0, {0, 0}, 0},               // unchanged, extreme
        {2, 10, {10, 13}, 12},           // 11.5 rounds up
        {2, 10, {13, 10}, 12},           // whichever copy changed
        {2, 255, {255, 0}, 128},         // 127.5
        {2, 40, {30, 20}, 25},           // both changed
        {3, 255, {255, 255, 255}, 255},  // unchanged, extreme
        {3, 10, {10, 10, 12}, 11},       // 10.67
        {3, 10, {10, 11, 10}, 10},       // 10.33: the original, though a copy changed
        {3, 0, {255, 255, 255}, 255},    // all changed, the largest sum
        {3, 255, {255, 254, 254}, 254},  // 254.33
        {3, 100, {0, 0, 1}, 0},          // 0.33
        {3, 100, {0, 1, 1}, 1},          // 0.67
    };
    constexpr int32_t kPairs = 75;
    constexpr uint8_t kOther = 99;  // the plane the case is not in
    testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
        const convert::ConvertKernels kernels = convert::ConvertKernelsFor(level);
        for (const Case& c : cases) {
            for (const bool in_v : {false, true}) {
                std::vector<std::vector<uint8_t>> rows;
                for (const uint8_t value : c.filtered) {
                    std::vector<uint8_t> row(4 * kPairs);
                    for (int32_t m = 0; m < kPairs; ++m) {
                        row[4 * size_t(m)] = uint8_t(m);
                        row[4 * size_t(m) + 1] = in_v ? kOther : value;
                        row[4 * size_t(m) + 2] = uint8_t(255 - m);
                        row[4 * size_t(m) + 3] = in_v ? value : kOther;
                    }
                    rows.push_back(row);
                }
                const uint8_t* const pointers[3] = {rows[0].data(),
                                                    c.copies > 1 ? rows[1].data() : nullptr,
                                                    c.copies > 2 ? rows[2].data() : nullptr};
                std::vector<uint8_t> u(kPairs, in_v ? kOther : c.original);
                std::vector<uint8_t> v(kPairs, in_v ? c.original : kOther);
                kernels.narrow_chroma_row(pointers, c.copies, kPairs, u.data(), v.data());
                const std::vector<uint8_t> expected(kPairs, c.expected);
                const std::vector<uint8_t> other(kPairs, kOther);
                const std::string where = std::to_string(c.copies) + " copies of " +
                                          std::to_string(c.original) + ", in " + (in_v ? "V" : "U");
                EXPECT_EQ(in_v ? v : u, expected) << where;
                EXPECT_EQ(in_v ? u : v, other) << where;
            }
        }
    });
}

// A YUV4MPEG2 frame is Y, then U, then V, each without padding; 4:2:0 of an
// odd height has one chroma row more than half the luma rows.
TEST(ConvertFrames, ContiguousPlanesFollowTheFrameLayout) {
    struct Case {
        convert::PlanarFormat format;
        ptrdiff_t u_at, v_at, chroma_stride;
        size_t frame_bytes;
    };
    const Case cases[] = {
        {{6, 5, Chroma::k422}, 30, 45, 3, 60},
        {{6, 5, Chroma::k420PerField}, 30, 39, 3, 48},
        {{6, 4, Chroma::k420PerFrame}, 24, 30, 3, 36},
        {{0, 3, Chroma::k422}, 0, 0, 0, 0},
        {{8, 3, Chroma::k411}, 24, 30, 2, 36},   // ceil(8 / 4) chroma samples a row
        {{10, 3, Chroma::k411}, 30, 39, 3, 48},  // ceil(10 / 4): the last covers one macropixel
        {{2, 1, Chroma::k411}, 2, 3, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format.width) + " x " + std::to_string(c.format.height));
        uint8_t frame[64];
        const convert::Planes planes = convert::ContiguousPlanes(frame, c.format);
        EXPECT_EQ(planes.luma, frame);
        EXPECT_EQ(planes.luma_stride, c.format.width);
        EXPECT_EQ(planes.u - frame, c.u_at);
        EXPECT_EQ(planes.v - frame, c.v_at);
        EXPECT_EQ(planes.chroma_stride, c.chroma_stride);
        EXPECT_EQ(c.format.frame_bytes(), c.frame_bytes);
    }
}

// A frame in its planes, each with padding after every row.
struct PlanarImage {
    convert::PlanarFormat format;
    ptrdiff_t luma_stride, chroma_stride;
    std::vector<uint8_t> luma, u, v;

    PlanarImage(std::mt19937& random, const convert::PlanarFormat& f)
        : format(f),
          luma_stride(RandomStride(random, f.width)),
          chroma_stride(RandomStride(random, f.chroma_width())),
          luma(RandomRows(random, f.height, int(luma_stride))),
          u(RandomRows(random, f.chroma_height(), int(chroma_stride))),
          v(RandomRows(random, f.chroma_height(), int(chroma_stride))) {}

    convert::Planes planes() {
        return {luma.data(), luma_stride, u.data(), v.data(), chroma_stride};
    }
    bool operator==(const PlanarImage& other) const {
        return luma == other.luma && u == other.u && v == other.v;
    }
};

std::string Describe(const convert::PlanarFormat& format) {
    const char* chroma = format.chroma == Chroma::k422           ? "4:2:2"
                         : format.chroma == Chroma::k420PerField ? "4:2:0 per field"
                         : format.chroma == Chroma::k420PerFrame ? "4:2:0 per frame"
                                                                 : "4:1:1";
    return std::to_string(format.width) + " x " + std::to_string(format.height) + " " + chroma;
}

// Widths from none to past two AVX2 steps with every tail (for 4:1:1 odd and
// even counts of macropixels), heights that are and are not multiples of 4,
// 4:2:2, both kinds of 4:2:0, and 4:1:1.
std::vector<convert::PlanarFormat> SmallFormats() {
    std::vector<convert::PlanarFormat> formats;
    for (const Chroma chroma :
         {Chroma::k422, Chroma::k420PerField, Chroma::k420PerFrame, Chroma::k411})
        for (int32_t width = 0; width <= 140; width += width < 70 ? 2 : 14)
            for (const int32_t height : {1, 2, 3, 4, 5, 6, 7, 8, 12, 13})
                formats.push_back({width, height, chroma});
    return formats;
}

// Runs body(kernels, random, format) at every level for every small format,
// the random numbers seeded alike at each level.
template <class Body>
void ForEachLevelAndFormat(Body body) {
    testing_support::ForEachLevel([&](CpuLevel level, std::mt19937& random) {
        const convert::ConvertKernels kernels = convert::ConvertKernelsFor(level);
        for (const convert::PlanarFormat& format : SmallFormats()) {
            SCOPED_TRACE(Describe(format));
            body(kernels, random, format);
            if (::testing::Test::HasFatalFailure()) return;
        }
    });
}

// Packed and unpacked again with nothing filtered: the planes come back byte
// for byte, padding included, and nothing counts as changed. Packing writes
// the rows of the frame and nothing between or around them.
TEST(ConvertFrames, RoundTripWithNothingChangedIsLossless) {
    ForEachLevelAndFormat([](const convert::ConvertKernels& kernels, std::mt19937& random,
                             const convert::PlanarFormat& format) {
        const PlanarImage source(random, format);
        PlanarImage image = source;
        const ptrdiff_t pitch = RandomStride(random, 2 * format.width);
        Guarded<uint8_t> yuy2(size_t(pitch) * size_t(format.height));
        convert::PackFrame(kernels, format, image.planes(), yuy2.data(), pitch);
        const std::vector<uint8_t> bytes = yuy2.values();
        for (int32_t y = 0; y < format.height; ++y)
            for (ptrdiff_t x = 2 * format.width; x < pitch; ++x)
                ASSERT_EQ(bytes[size_t(y * pitch + x)], Guarded<uint8_t>::kPattern)
                    << "padding of row " << y << ", byte " << x;
        ASSERT_TRUE(yuy2.GuardsIntact());

        EXPECT_EQ(convert::UnpackFrame(kernels, format, yuy2.data(), pitch, image.planes()), 0);
        ASSERT_TRUE(image == source);
    });
}

// A YUY2 frame with a random share of its macropixels changed in one or more
// bytes: what a filter would hand back.
std::vector<uint8_t> Filtered(std::mt19937& random, std::vector<uint8_t> yuy2, int32_t pairs,
                              int32_t height, ptrdiff_t pitch) {
    const uint32_t share = random() % 40;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t m = 0; m < pairs; ++m)
            if (random() % 100 < share)
                yuy2[size_t(y * pitch + 4 * m) + random() % 4] ^= uint8_t(1 + random() % 255);
    return yuy2;
}

// How many macropixels of two YUY2 frames differ, byte by byte.
int64_t ChangedMacropixels(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                           int32_t pairs, int32_t height, ptrdiff_t pitch) {
    int64_t changed = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t m = 0; m < pairs; ++m) {
            const size_t at = size_t(y * pitch + 4 * m);
            changed += !std::equal(after.begin() + ptrdiff_t(at), after.begin() + ptrdiff_t(at + 4),
                                   before.begin() + ptrdiff_t(at));
        }
    return changed;
}

// The frames a filter would hand back, against a model written from the
// forward mapping alone. The count is of macropixels that differ from the
// packed source; luma takes the filtered bytes; each chroma sample the
// rounded mean of its copies: one for 4:2:2, those of the luma rows that take
// its row for 4:2:0, those of the macropixels that take it for 4:1:1.
TEST(ConvertFrames, UnpackGivesTheFilteredFrameAndItsCount) {
    ForEachLevelAndFormat([](const convert::ConvertKernels& kernels, std::mt19937& random,
                             const convert::PlanarFormat& format) {
        PlanarImage image(random, format);
        const ptrdiff_t pitch = RandomStride(random, 2 * format.width);
        std::vector<uint8_t> source(size_t(pitch) * size_t(format.height));
        convert::PackFrame(kernels, format, image.planes(), source.data(), pitch);
        const std::vector<uint8_t> filtered =
            Filtered(random, source, format.pairs(), format.height, pitch);

        PlanarImage expected = image;
        const size_t pairs = size_t(format.pairs());
        const size_t samples = size_t(format.chroma_width());
        std::vector<int32_t> u_sums(samples * size_t(format.chroma_height()));
        std::vector<int32_t> v_sums(u_sums.size());
        std::vector<int32_t> copies(u_sums.size());
        for (int32_t y = 0; y < format.height; ++y) {
            const ChromaRows rows = format.chroma == Chroma::k420PerFrame ? ChromaRows::kPerFrame
                                                                          : ChromaRows::kPerField;
            const bool full_height = format.chroma == Chroma::k422 || format.chroma == Chroma::k411;
            const int32_t c = full_height ? y : convert::ChromaRowFor(y, format.height, rows);
            for (size_t m = 0; m < pairs; ++m) {
                const uint8_t* now = filtered.data() + y * pitch + 4 * m;
                expected.luma[size_t(y * expected.luma_stride) + 2 * m] = now[0];
                expected.luma[size_t(y * expected.luma_stride) + 2 * m + 1] = now[2];
                const size_t sample =
                    size_t(c) * samples + (format.chroma == Chroma::k411 ? m / 2 : m);
                u_sums[sample] += now[1];
                v_sums[sample] += now[3];
                ++copies[sample];
            }
        }
        for (int32_t c = 0; c < format.chroma_height(); ++c) {
            for (size_t k = 0; k < samples; ++k) {
                const size_t sample = size_t(c) * samples + k;
                const int32_t n = copies[sample];
                const size_t at = size_t(c * expected.chroma_stride) + k;
                expected.u[at] = uint8_t((u_sums[sample] + n / 2) / n);
                expected.v[at] = uint8_t((v_sums[sample] + n / 2) / n);
            }
        }

        EXPECT_EQ(convert::UnpackFrame(kernels, format, filtered.data(), pitch, image.planes()),
                  ChangedMacropixels(source, filtered, format.pairs(), format.height, pitch));
        ASSERT_TRUE(image == expected);
    });
}

// Written out by hand: a 4:1:1 row of three macropixels has two chroma
// samples, the second for the last macropixel alone.
TEST(ConvertFrames, Narrows411ChromaToTheMeanOfItsCopies) {
    const convert::PlanarFormat format{6, 1, Chroma::k411};
    testing_support::ForEachLevel([&](kestrova::CpuLevel level) {
        const convert::ConvertKernels kernels = convert::ConvertKernelsFor(level);
        std::vector<uint8_t> frame = {1, 2, 3, 4, 5, 6, /* U */ 10, 200, /* V */ 50, 60};
        const convert::Planes planes = convert::ContiguousPlanes(frame.data(), format);
        uint8_t yuy2[12];
        convert::PackFrame(kernels, format, planes, yuy2, 12);
        const std::vector<uint8_t> packed(yuy2, yuy2 + 12);
        EXPECT_EQ(packed, (std::vector<uint8_t>{1, 10, 2, 50, 3, 10, 4, 50, 5, 200, 6, 60}));

        yuy2[5] = 13;  // macropixel 1's U: the first sample's mean is 11.5
        yuy2[11] = 0;  // macropixel 2's V: the second sample's only copy
        yuy2[8] = 9;   // macropixel 2's first luma
        EXPECT_EQ(convert::UnpackFrame(kernels, format, yuy2, 12, planes), 2);
        EXPECT_EQ(frame, (std::vector<uint8_t>{1, 2, 3, 4, 9, 6, 12, 200, 50, 0}));
    });
}

// An NV12 frame, and the same samples as planar 4:2:0 (I420), each plane with
// padding after every row.
struct Nv12Image {
    convert::PlanarFormat format;
    ptrdiff_t luma_stride, uv_stride;
    std::vector<uint8_t> luma, uv;

    Nv12Image(std::mt19937& random, const convert::PlanarFormat& f)
        : format(f),
          luma_stride(RandomStride(random, f.width)),
          uv_stride(RandomStride(random, 2 * f.pairs())),
          luma(RandomRows(random, f.height, int(luma_stride))),
          uv(RandomRows(random, f.chroma_height(), int(uv_stride))) {}

    convert::Nv12Planes planes() { return {luma.data(), luma_stride, uv.data(), uv_stride}; }

    // U and V taken apart into planes of their own, with new random strides;
    // the luma plane as it is.
    PlanarImage Planar(std::mt19937& random) const {
        PlanarImage planar(random, format);
        planar.luma_stride = luma_stride;
        planar.luma = luma;
        for (int32_t c = 0; c < format.chroma_height(); ++c)
            for (int32_t m = 0; m < format.pairs(); ++m) {
                planar.u[size_t(c * planar.chroma_stride + m)] = uv[size_t(c * uv_stride + 2 * m)];
                planar.v[size_t(c * planar.chroma_stride + m)] =
                    uv[size_t(c * uv_stride + 2 * m + 1)];
            }
        return planar;
    }
    // The chroma rows of a planar frame interleaved over this one's.
    void Interleave(const PlanarImage& planar) {
        for (int32_t c = 0; c < format.chroma_height(); ++c)
            for (int32_t m = 0; m < format.pairs(); ++m) {
                uv[size_t(c * uv_stride + 2 * m)] = planar.u[size_t(c * planar.chroma_stride + m)];
                uv[size_t(c * uv_stride + 2 * m + 1)] =
                    planar.v[size_t(c * planar.chroma_stride + m)];
            }
    }
    bool operator==(const Nv12Image& other) const { return luma == other.luma && uv == other.uv; }
};

// The 4:2:0 formats of SmallFormats(): both sitings, odd heights among them.
template <class Body>
void ForEachLevelAnd420Format(Body body) {
    ForEachLevelAndFormat([&](const convert::ConvertKernels& kernels, std::mt19937& random,
                              const convert::PlanarFormat& format) {
        if (format.chroma == Chroma::k420PerField || format.chroma == Chroma::k420PerFrame)
            body(kernels, random, format);
    });
}

// Packed and unpacked again with nothing filtered: both planes come back
// byte for byte, padding included, and nothing counts as changed.
TEST(ConvertFrames, Nv12RoundTripWithNothingChangedIsLossless) {
    ForEachLevelAnd420Format([](const convert::ConvertKernels& kernels, std::mt19937& random,
                                const convert::PlanarFormat& format) {
        const Nv12Image source(random, format);
        Nv12Image image = source;
        const ptrdiff_t pitch = RandomStride(random, 2 * format.width);
        Guarded<uint8_t> yuy2(size_t(pitch) * size_t(format.height));
        convert::PackNv12Frame(kernels, format, image.planes(), yuy2.data(), pitch);
        const std::vector<uint8_t> bytes = yuy2.values();
        for (int32_t y = 0; y < format.height; ++y)
            for (ptrdiff_t x = 2 * format.width; x < pitch; ++x)
                ASSERT_EQ(bytes[size_t(y * pitch + x)], Guarded<uint8_t>::kPattern)
                    << "padding of row " << y << ", byte " << x;
        ASSERT_TRUE(yuy2.GuardsIntact());

        EXPECT_EQ(convert::UnpackNv12Frame(kernels, format, yuy2.data(), pitch, image.planes()), 0);
        ASSERT_TRUE(image == source);
    });
}

// NV12 is the I420 route with the chroma interleaved: the same YUY2 frame,
// the same count, and the same planes back, chroma narrowed alike.
TEST(ConvertFrames, Nv12IsTheI420RouteInterleaved) {
    ForEachLevelAnd420Format([](const convert::ConvertKernels& kernels, std::mt19937& random,
                                const convert::PlanarFormat& format) {
        Nv12Image nv12(random, format);
        PlanarImage i420 = nv12.Planar(random);
        const ptrdiff_t pitch = RandomStride(random, 2 * format.width);
        std::vector<uint8_t> from_nv12(size_t(pitch) * size_t(format.height));
        std::vector<uint8_t> from_i420 = from_nv12;
        convert::PackNv12Frame(kernels, format, nv12.planes(), from_nv12.data(), pitch);
        convert::PackFrame(kernels, format, i420.planes(), from_i420.data(), pitch);
        ASSERT_TRUE(from_nv12 == from_i420);

        const std::vector<uint8_t> filtered =
            Filtered(random, from_i420, format.pairs(), format.height, pitch);
        EXPECT_EQ(convert::UnpackNv12Frame(kernels, format, filtered.data(), pitch, nv12.planes()),
                  convert::UnpackFrame(kernels, format, filtered.data(), pitch, i420.planes()));
        Nv12Image expected = nv12;
        expected.luma = i420.luma;
        expected.Interleave(i420);
        ASSERT_TRUE(nv12 == expected);
    });
}

// UYVY: the YUY2 frame is the source with the bytes of each pair swapped; the
// way back swaps the filtered frame over the source, padding untouched, and
// counts the macropixels that differ, as CountChangedFrame does.
TEST(ConvertFrames, UyvyGoesToYuy2AndBackWithTheCount) {
    ForEachLevelAndFormat([](const convert::ConvertKernels& kernels, std::mt19937& random,
                             const convert::PlanarFormat& format) {
        if (format.chroma != Chroma::k422) return;
        const int32_t width = format.width, height = format.height;
        const ptrdiff_t stride = RandomStride(random, 2 * width);
        const ptrdiff_t pitch = RandomStride(random, 2 * width);
        const std::vector<uint8_t> source = RandomRows(random, height, int(stride));
        Guarded<uint8_t> yuy2(size_t(pitch) * size_t(height));
        convert::PackUyvyFrame(kernels, width, height, source.data(), stride, yuy2.data(), pitch);
        ASSERT_TRUE(yuy2.GuardsIntact());
        std::vector<uint8_t> packed = yuy2.values();
        for (int32_t y = 0; y < height; ++y)
            for (ptrdiff_t x = 0; x < pitch; ++x) {
                const uint8_t want = x < 2 * width ? source[size_t(y * stride + (x ^ 1))]
                                                   : Guarded<uint8_t>::kPattern;
                ASSERT_EQ(packed[size_t(y * pitch + x)], want) << "row " << y << ", byte " << x;
            }

        std::vector<uint8_t> uyvy = source;
        EXPECT_EQ(convert::UnpackUyvyFrame(kernels, width, height, packed.data(), pitch,
                                           uyvy.data(), stride),
                  0);
        ASSERT_TRUE(uyvy == source);

        const std::vector<uint8_t> filtered = Filtered(random, packed, width / 2, height, pitch);
        const int64_t expected_count =
            ChangedMacropixels(packed, filtered, width / 2, height, pitch);
        EXPECT_EQ(convert::CountChangedFrame(kernels, width, height, packed.data(), pitch,
                                             filtered.data(), pitch),
                  expected_count);
        EXPECT_EQ(convert::UnpackUyvyFrame(kernels, width, height, filtered.data(), pitch,
                                           uyvy.data(), stride),
                  expected_count);
        for (int32_t y = 0; y < height; ++y)
            for (ptrdiff_t x = 0; x < stride; ++x) {
                const uint8_t want = x < 2 * width ? filtered[size_t(y * pitch + (x ^ 1))]
                                                   : source[size_t(y * stride + x)];
                ASSERT_EQ(uyvy[size_t(y * stride + x)], want) << "row " << y << ", byte " << x;
            }
    });
}

}  // namespace

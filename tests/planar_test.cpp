// The filter on planar frames against what it must give: at 8 bits the
// packed path's bytes and counts (4:2:2 as it is, 4:2:0 and 4:1:1 widened
// and narrowed back); at 9 to 16 bits the selection of the frame's top eight
// bits, the repair at full depth and every other sample as it was. Every
// level, seeded random frames and parameters, padded strides whose padding
// must stay as it was.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "convert/chroma_rows.h"
#include "convert/frames.h"
#include "core/frame_worker.h"
#include "core/kestrova_core.h"
#include "core/v210.h"
#include "markmap/marks.h"
#include "output/check_mode.h"
#include "tests/support/checked.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"
#include "tests/support/planar_frames.h"

namespace {

using convert::Chroma;
using convert::PlanarFormat;
using kestrova::CpuLevel;
using kestrova::FilterParams;
using kestrova::FrameCounts;
using kestrova::KestrovaCore;
using testing_support::kPadding;
using testing_support::Packed;
using testing_support::PlanarImage;
using testing_support::WovenPlanar;

FilterParams RandomParams(std::mt19937& random) {
    FilterParams params;
    params.pass1 = int32_t(20 + random() % 40);
    params.pass2 = random() % 4 == 0 ? 0 : int32_t(10 + random() % 30);
    params.w = int32_t(random() % 6);
    params.checkmode = random() % 3 == 0;
    return params;
}

struct Result {
    PlanarImage out;
    FrameCounts counts;
    std::vector<uint8_t> marks;
};

// The frame filtered into another, and in place (the same core, for a
// second frame): both must give the same samples and counts.
Result FilterPlanar(const PlanarImage& source, const FilterParams& params, CpuLevel level) {
    KestrovaCore core(source.format(), params, level);
    Result result{PlanarImage(source.format(), 1, 2), {}, {}};
    result.counts = core.FilterPlanes(source.format(), source.planes(), result.out.planes());
    result.marks = testing_support::MarkEntries(core.mark_map);
    EXPECT_EQ(result.counts.selected,
              std::count_if(result.marks.begin(), result.marks.end(),
                            [](uint8_t mark) { return (mark & kestrova::MARK_REPAIR) != 0; }));
    PlanarImage in_place = source;
    EXPECT_EQ(core.FilterPlanes(source.format(), in_place.planes(), in_place.planes()),
              result.counts)
        << "in place";
    in_place.ExpectSamplesOf(result.out);
    return result;
}

struct PackedResult {
    testing_support::Image out;
    FrameCounts counts;
    std::vector<uint8_t> marks;
};

PackedResult FilterPacked(const testing_support::Image& source, const FilterParams& params,
                          CpuLevel level) {
    KestrovaCore core(source.width, source.height, params, level);
    PackedResult result{testing_support::MakeImage(source.width, source.height), {}, {}};
    result.counts = core.FilterFrame(source.bytes.data(), source.row_bytes(),
                                     result.out.bytes.data(), result.out.row_bytes());
    result.marks = testing_support::MarkEntries(core.mark_map);
    return result;
}

PlanarFormat RandomFormat(std::mt19937& random, Chroma chroma, int depth) {
    return {int(2 + 2 * (random() % 90)), int(1 + random() % 70), chroma, depth};
}

// 4:2:2 at 8 bits is the packed frame's samples in other places: the same
// bytes and counts, whatever the strides.
TEST(PlanarFilter, EightBit422GivesThePackedPathsBytesAndCounts) {
    testing_support::ForEachLevel([](CpuLevel level, std::mt19937& random) {
        for (int trial = 0; trial < 40; ++trial) {
            const PlanarImage source =
                WovenPlanar(RandomFormat(random, Chroma::k422, 8), random, trial);
            const FilterParams params = RandomParams(random);
            SCOPED_TRACE(testing::Message() << source.format().width << "x"
                                            << source.format().height << ", trial " << trial);
            const Result planar = FilterPlanar(source, params, level);
            const PackedResult packed = FilterPacked(Packed(source), params, level);
            EXPECT_EQ(planar.marks, packed.marks);
            ASSERT_EQ(Packed(planar.out).bytes, packed.out.bytes);
            planar.out.ExpectPaddingIntact();
            EXPECT_EQ(planar.counts, packed.counts);
        }
    });
}

// 4:2:0 (by field and by frame) and 4:1:1 at 8 bits: the frame widened to
// packed 4:2:2, filtered, and narrowed back as the conversions do it.
TEST(PlanarFilter, EightBit420And411AreTheWidenedFrameNarrowedBack) {
    testing_support::ForEachLevel([](CpuLevel level, std::mt19937& random) {
        const auto convert = convert::ConvertKernelsFor(level);
        for (const Chroma chroma : {Chroma::k420PerField, Chroma::k420PerFrame, Chroma::k411}) {
            for (int trial = 0; trial < 25; ++trial) {
                const PlanarImage source =
                    WovenPlanar(RandomFormat(random, chroma, 8), random, trial);
                const PlanarFormat& format = source.format();
                const FilterParams params = RandomParams(random);
                SCOPED_TRACE(testing::Message() << "chroma " << int(chroma) << ", " << format.width
                                                << "x" << format.height << ", trial " << trial);
                const Result planar = FilterPlanar(source, params, level);
                const PackedResult packed = FilterPacked(Packed(source), params, level);
                PlanarImage expected = source;
                const int64_t changed =
                    convert::UnpackFrame(convert, format, packed.out.bytes.data(),
                                         packed.out.row_bytes(), expected.planes());
                planar.out.ExpectSamplesOf(expected);
                EXPECT_EQ(planar.counts.changed, changed);
                EXPECT_EQ(planar.counts.selected, packed.counts.selected);
            }
        }
    });
}

// Samples of 9 to 16 bits: the selection is the one of the frame's top eight
// bits, a word above the depth's maximum measured as the maximum; the repair
// works on the words as they are; nothing else changes.
TEST(PlanarFilter, DeepSamplesSelectByTheirTopBitsAndRepairAtFullDepth) {
    testing_support::ForEachLevel([](CpuLevel level, std::mt19937& random) {
        for (const int depth : {9, 10, 12, 16}) {
            for (const Chroma chroma : {Chroma::k422, Chroma::k420PerField, Chroma::k420PerFrame}) {
                for (int trial = 0; trial < 8; ++trial) {
                    const PlanarImage source =
                        WovenPlanar(RandomFormat(random, chroma, depth), random, trial);
                    const FilterParams params = RandomParams(random);
                    SCOPED_TRACE(testing::Message()
                                 << "depth " << depth << ", chroma " << int(chroma) << ", "
                                 << source.format().width << "x" << source.format().height
                                 << ", trial " << trial << ", checkmode " << params.checkmode);
                    const Result planar = FilterPlanar(source, params, level);
                    const PackedResult top = FilterPacked(Packed(source), params, level);
                    ASSERT_EQ(planar.marks, top.marks);
                    const auto [expected, changed] =
                        ExpectedPlanar(source, top.marks, params.checkmode);
                    planar.out.ExpectSamplesOf(expected);
                    EXPECT_EQ(planar.counts.changed, changed);
                    EXPECT_EQ(planar.counts.selected, top.counts.selected);
                }
            }
        }
    });
}

}  // namespace

namespace {

using kestrova::FrameShape;
using kestrova::FrameWorker;
using kestrova::PixelLayout;

// The layouts the worker converts give the bytes of the layout it converts
// them to: UYVY those of YUY2 swapped back, NV12 those of I420 interleaved.
TEST(FrameWorker, ConvertedLayoutsGiveTheirPlainLayoutsBytes) {
    testing_support::ForEachLevel([](CpuLevel level, std::mt19937& random) {
        for (int trial = 0; trial < 20; ++trial) {
            const FilterParams params = RandomParams(random);
            // UYVY against YUY2, rows padded differently in and out.
            const testing_support::Image yuy2 =
                Packed(WovenPlanar(RandomFormat(random, Chroma::k422, 8), random, trial));
            const PackedResult expected = FilterPacked(yuy2, params, level);
            const int pairs = yuy2.width / 2;
            const ptrdiff_t in_stride = 4 * pairs + 2 * ptrdiff_t(random() % 3);
            const ptrdiff_t out_stride = 4 * pairs + 2 * ptrdiff_t(random() % 3);
            std::vector<uint8_t> uyvy(size_t(in_stride) * yuy2.height, kPadding);
            std::vector<uint8_t> out(size_t(out_stride) * yuy2.height, kPadding);
            for (int y = 0; y < yuy2.height; ++y)
                for (int b = 0; b < 4 * pairs; ++b)
                    uyvy[size_t(y * in_stride + (b ^ 1))] = yuy2.row(y)[b];
            FrameWorker uyvy_worker(
                FrameShape{PixelLayout::kUyvy, {yuy2.width, yuy2.height, Chroma::k422, 8}}, params,
                level);
            const FrameCounts counts =
                uyvy_worker.Filter(kestrova::ConstFramePlanes{{uyvy.data()}, {in_stride}},
                                   kestrova::FramePlanes{{out.data()}, {out_stride}});
            EXPECT_EQ(counts, expected.counts);
            for (int y = 0; y < yuy2.height; ++y) {
                for (int b = 0; b < out_stride; ++b) {
                    const uint8_t want = b < 4 * pairs ? expected.out.row(y)[b ^ 1] : kPadding;
                    ASSERT_EQ(out[size_t(y * out_stride + b)], want)
                        << "row " << y << ", byte " << b;
                }
            }

            // NV12 against I420.
            const Chroma siting = random() % 2 ? Chroma::k420PerField : Chroma::k420PerFrame;
            const PlanarImage i420 = WovenPlanar(RandomFormat(random, siting, 8), random, trial);
            const PlanarFormat& format = i420.format();
            const Result planar = FilterPlanar(i420, params, level);
            const int chroma_rows = format.chroma_height();
            const ptrdiff_t uv_stride = 2 * format.chroma_width() + 4;
            std::vector<uint8_t> uv(size_t(uv_stride) * chroma_rows, kPadding);
            std::vector<uint8_t> uv_out(uv.size(), kPadding);
            for (int c = 0; c < chroma_rows; ++c) {
                for (int m = 0; m < format.chroma_width(); ++m) {
                    uv[size_t(c * uv_stride + 2 * m)] = uint8_t(i420.Get(1, c, m));
                    uv[size_t(c * uv_stride + 2 * m + 1)] = uint8_t(i420.Get(2, c, m));
                }
            }
            PlanarImage luma_out(format, 1, 0);
            const convert::ConstPlanes in = i420.planes();
            const convert::Planes luma = luma_out.planes();
            // The shape's siting is the other one: the frame's decides.
            FrameWorker nv12_worker(
                FrameShape{
                    PixelLayout::kNv12,
                    {format.width, format.height,
                     siting == Chroma::k420PerField ? Chroma::k420PerFrame : Chroma::k420PerField,
                     8}},
                params, level);
            EXPECT_EQ(nv12_worker.Filter(siting,
                                         kestrova::ConstFramePlanes{{in.luma, uv.data()},
                                                                    {in.luma_stride, uv_stride}},
                                         kestrova::FramePlanes{{luma.luma, uv_out.data()},
                                                               {luma.luma_stride, uv_stride}}),
                      planar.counts);
            for (int y = 0; y < format.height; ++y)
                for (int i = 0; i < format.width; ++i)
                    ASSERT_EQ(luma_out.Get(0, y, i), planar.out.Get(0, y, i));
            for (int c = 0; c < chroma_rows; ++c) {
                for (int b = 0; b < uv_stride; ++b) {
                    const int m = b / 2;
                    const uint8_t want = m < format.chroma_width()
                                             ? uint8_t(planar.out.Get(1 + b % 2, c, m))
                                             : kPadding;
                    ASSERT_EQ(uv_out[size_t(c * uv_stride + b)], want)
                        << "chroma row " << c << ", byte " << b;
                }
            }
        }
    });
}

// A copy of bytes in pages of their own that cannot be written: a write
// into them ends the test.
class ReadOnlyCopy {
  public:
    explicit ReadOnlyCopy(const std::vector<uint8_t>& bytes)
        : size_(std::max<size_t>(bytes.size(), 1)),
          pages_(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        if (pages_ == MAP_FAILED) throw std::bad_alloc();
        std::memcpy(pages_, bytes.data(), bytes.size());
        mprotect(pages_, size_, PROT_READ);
    }
    ~ReadOnlyCopy() { munmap(pages_, size_); }
    ReadOnlyCopy(const ReadOnlyCopy&) = delete;
    ReadOnlyCopy& operator=(const ReadOnlyCopy&) = delete;

    const uint8_t* data() const { return static_cast<const uint8_t*>(pages_); }

  private:
    size_t size_;
    void* pages_;
};

// A frame filtered in place gives what it gives filtered into another, byte
// for byte, padding included, in every layout: the planar ones write only
// what changes, the others go through a copy of their own. The analysis of
// the frame, from memory it cannot write, gives the same counts and
// selection as filtering it.
TEST(FrameWorker, InPlaceAndAnalysisGiveWhatAnotherFrameGets) {
    testing_support::ForEachLevel([](CpuLevel level, std::mt19937& random) {
        struct Layout {
            PixelLayout layout;
            Chroma chroma;
            int depth;
        };
        for (const Layout l : {Layout{PixelLayout::kYuy2, Chroma::k422, 8},
                               Layout{PixelLayout::kUyvy, Chroma::k422, 8},
                               Layout{PixelLayout::kNv12, Chroma::k420PerField, 8},
                               Layout{PixelLayout::kV210, Chroma::k422, 10},
                               Layout{PixelLayout::kPlanar, Chroma::k411, 8},
                               Layout{PixelLayout::kPlanar, Chroma::k422, 16},
                               Layout{PixelLayout::kPlanar, Chroma::k420PerFrame, 12}}) {
            for (int trial = 0; trial < 6; ++trial) {
                const FilterParams params = RandomParams(random);
                const PlanarImage woven =
                    WovenPlanar(RandomFormat(random, l.chroma, l.depth), random, trial);
                const PlanarFormat& format = woven.format();
                SCOPED_TRACE(testing::Message() << "layout " << int(l.layout) << ", chroma "
                                                << int(l.chroma) << ", trial " << trial);
                // The frame's bytes in its layout, each plane padded.
                std::vector<uint8_t> bytes;
                kestrova::FramePlanes planes;
                std::vector<size_t> offsets;
                const int sample = format.sample_bytes();
                const auto add_plane = [&](int row_bytes, int rows) {
                    const ptrdiff_t stride = row_bytes + 2 * int(random() % 3);
                    offsets.push_back(bytes.size());
                    planes.stride[offsets.size() - 1] = stride;
                    bytes.resize(bytes.size() + size_t(stride) * size_t(rows), kPadding);
                };
                if (l.layout == PixelLayout::kPlanar) {
                    add_plane(format.width * sample, format.height);
                    add_plane(format.chroma_width() * sample, format.chroma_height());
                    planes.stride[2] = planes.stride[1];
                    offsets.push_back(bytes.size());
                    bytes.resize(bytes.size() + size_t(planes.stride[1]) * format.chroma_height(),
                                 kPadding);
                } else if (l.layout == PixelLayout::kNv12) {
                    add_plane(format.width, format.height);
                    add_plane(2 * format.chroma_width(), format.chroma_height());
                } else if (l.layout == PixelLayout::kV210) {
                    add_plane(int(kestrova::V210RowBytes(format.width)), format.height);
                } else {
                    add_plane(2 * format.width, format.height);
                }
                // Woven luma, chroma from it, in whatever place the layout
                // keeps it: random enough, with comb to select.
                const testing_support::Image packed = Packed(woven);
                for (size_t p = 0; p < offsets.size(); ++p) {
                    const size_t end = p + 1 < offsets.size() ? offsets[p + 1] : bytes.size();
                    for (size_t i = offsets[p]; i < end; ++i)
                        bytes[i] = packed.bytes[(i * 7 + p) % packed.bytes.size()];
                }
                for (int y = 0; y < format.height; ++y)
                    std::memcpy(bytes.data() + offsets[0] + y * planes.stride[0], packed.row(y),
                                size_t(std::min<ptrdiff_t>(planes.stride[0], packed.row_bytes())));
                std::vector<uint8_t> out(bytes.size(), kPadding);
                std::vector<uint8_t> in_place = bytes;
                kestrova::FramePlanes in_planes = planes, out_planes = planes, same_planes = planes;
                for (size_t p = 0; p < offsets.size(); ++p) {
                    in_planes.data[p] = bytes.data() + offsets[p];
                    out_planes.data[p] = out.data() + offsets[p];
                    same_planes.data[p] = in_place.data() + offsets[p];
                }
                // Padding of the copy the worker writes into is the source's.
                for (size_t i = 0; i < out.size(); ++i)
                    out[i] = bytes[i];
                const ReadOnlyCopy read_only(bytes);
                kestrova::ConstFramePlanes analysed_planes = in_planes;
                for (size_t p = 0; p < offsets.size(); ++p)
                    analysed_planes.data[p] = read_only.data() + offsets[p];
                const size_t cells = size_t(format.pairs()) * size_t(format.height);
                std::vector<uint8_t> analysed_selection(cells), selection(cells);

                FrameWorker worker(FrameShape{l.layout, format}, params, level);
                const FrameCounts analysed = worker.Analyze(analysed_planes);
                worker.CopySelection(analysed_selection.data(), format.pairs());
                const FrameCounts counts = worker.Filter(in_planes, out_planes);
                worker.CopySelection(selection.data(), format.pairs());
                EXPECT_EQ(analysed, counts);
                EXPECT_EQ(analysed_selection, selection);
                EXPECT_EQ(worker.Filter(same_planes, same_planes), counts);
                ASSERT_EQ(in_place, out);
                EXPECT_EQ(worker.Analyze(analysed_planes), counts) << "after filtering";
            }
        }
    });
}

// P010 is the 10-bit planar frame in the high bits of its words: each word
// comes back as the planar path's sample over the source word's low six
// bits, filtered into another frame or in place, padding untouched.
TEST(FrameWorker, P010GivesTenBitPlanarSamplesOverItsLowBits) {
    testing_support::ForEachLevel([](CpuLevel level, std::mt19937& random) {
        for (int trial = 0; trial < 16; ++trial) {
            const Chroma siting = random() % 2 ? Chroma::k420PerField : Chroma::k420PerFrame;
            // P010 holds no bits above a sample's ten.
            PlanarImage source = WovenPlanar(RandomFormat(random, siting, 10), random, trial);
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < source.height(p); ++y)
                    for (int i = 0; i < source.width(p); ++i)
                        source.Set(p, y, i, source.Get(p, y, i) & 0x3FF);
            const PlanarFormat& format = source.format();
            const FilterParams params = RandomParams(random);
            SCOPED_TRACE(testing::Message() << format.width << "x" << format.height << ", chroma "
                                            << int(siting) << ", trial " << trial);
            const Result planar = FilterPlanar(source, params, level);

            // The frame as P010 words, the low bits random, rows padded.
            const ptrdiff_t luma_stride = 2 * format.width + 2 * ptrdiff_t(random() % 3);
            const ptrdiff_t uv_stride = 4 * format.chroma_width() + 2 * ptrdiff_t(random() % 3);
            const size_t luma_bytes = size_t(luma_stride) * size_t(format.height);
            std::vector<uint8_t> words(luma_bytes + size_t(uv_stride) * format.chroma_height(),
                                       kPadding);
            const auto word = [&](std::vector<uint8_t>& frame, int p, int y, int i) -> uint8_t* {
                return p == 0 ? &frame[size_t(y * luma_stride + 2 * i)]
                              : &frame[luma_bytes + size_t(y * uv_stride + 4 * i + 2 * (p - 1))];
            };
            const auto put = [](uint8_t* at, uint32_t value) {
                at[0] = uint8_t(value);
                at[1] = uint8_t(value >> 8);
            };
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < source.height(p); ++y)
                    for (int i = 0; i < source.width(p); ++i)
                        put(word(words, p, y, i), source.Get(p, y, i) << 6 | (random() & 0x3F));

            const auto planes_of = [&](std::vector<uint8_t>& frame) {
                return kestrova::FramePlanes{{frame.data(), frame.data() + luma_bytes},
                                             {luma_stride, uv_stride}};
            };
            std::vector<uint8_t> out(words.size(), kPadding);
            std::vector<uint8_t> in_place = words;
            FrameWorker worker(FrameShape{PixelLayout::kP010, format}, params, level);
            EXPECT_EQ(worker.Filter(planes_of(words), planes_of(out)), planar.counts);
            EXPECT_EQ(worker.Filter(planes_of(in_place), planes_of(in_place)), planar.counts);

            // In place the padding is the source's; into another frame,
            // the padding it had.
            std::vector<uint8_t> expected = words;
            std::vector<uint8_t> expected_out(words.size(), kPadding);
            for (int p = 0; p < 3; ++p) {
                for (int y = 0; y < source.height(p); ++y) {
                    for (int i = 0; i < source.width(p); ++i) {
                        const uint32_t value =
                            planar.out.Get(p, y, i) << 6 | (word(words, p, y, i)[0] & 0x3Fu);
                        put(word(expected, p, y, i), value);
                        put(word(expected_out, p, y, i), value);
                    }
                }
            }
            ASSERT_EQ(in_place, expected);
            ASSERT_EQ(out, expected_out);
        }
    });
}

}  // namespace

namespace {

using kestrova::FrameShape;
using kestrova::FrameWorker;
using kestrova::PixelLayout;

// Sample k of row y of a 4:2:2 frame in v210's order, U Y V Y.
uint32_t UyvySample(const PlanarImage& frame, int y, int k) {
    if (k % 2 != 0) return frame.Get(0, y, k / 2);
    return frame.Get(k % 4 == 0 ? 1 : 2, y, k / 4);
}

// Field k of a v210 row: the kth 10-bit field, three to a little-endian word.
void SetField(uint8_t* row, int k, uint32_t value) {
    uint8_t* at = row + 4 * (k / 3);
    uint32_t word =
        uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
    const int shift = 10 * (k % 3);
    word = (word & ~(0x3FFu << shift)) | value << shift;
    for (int b = 0; b < 4; ++b)
        at[b] = uint8_t(word >> (8 * b));
}

// v210 against the 10-bit planar path: the same counts and the result's
// samples, and every bit that holds no sample (the spare bits of each word,
// the padding samples of a last group of fewer than six pixels, the words
// that pad a row to 128 bytes) as it went in. The bytes past a row are not
// written.
TEST(FrameWorker, V210GivesThePlanarSamplesAndKeepsEveryOtherBit) {
    testing_support::ForEachLevel([](CpuLevel level, std::mt19937& random) {
        for (int trial = 0; trial < 30; ++trial) {
            PlanarImage source = WovenPlanar(RandomFormat(random, Chroma::k422, 10), random, trial);
            const PlanarFormat& format = source.format();
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < source.height(p); ++y)
                    for (int i = 0; i < source.width(p); ++i)
                        source.Set(p, y, i, std::min(source.Get(p, y, i), 1023u));
            const FilterParams params = RandomParams(random);
            SCOPED_TRACE(testing::Message() << format.width << "x" << format.height << ", trial "
                                            << trial << ", checkmode " << params.checkmode);
            const Result planar = FilterPlanar(source, params, level);

            const auto row_bytes = ptrdiff_t(kestrova::V210RowBytes(format.width));
            const ptrdiff_t in_stride = row_bytes + 4 * ptrdiff_t(random() % 3);
            const ptrdiff_t out_stride = row_bytes + 4 * ptrdiff_t(random() % 3);
            std::vector<uint8_t> in(size_t(in_stride) * format.height);
            for (uint8_t& byte : in)
                byte = uint8_t(random());
            for (int y = 0; y < format.height; ++y)
                for (int k = 0; k < 2 * format.width; ++k)
                    SetField(in.data() + y * in_stride, k, UyvySample(source, y, k));
            std::vector<uint8_t> out(size_t(out_stride) * format.height, kPadding);
            FrameWorker worker(FrameShape{PixelLayout::kV210, format}, params, level);
            EXPECT_EQ(worker.Filter(kestrova::ConstFramePlanes{{in.data()}, {in_stride}},
                                    kestrova::FramePlanes{{out.data()}, {out_stride}}),
                      planar.counts);

            std::vector<uint8_t> row(static_cast<size_t>(row_bytes));
            for (int y = 0; y < format.height; ++y) {
                std::copy_n(in.data() + y * in_stride, row_bytes, row.data());
                for (int k = 0; k < 2 * format.width; ++k)
                    SetField(row.data(), k, UyvySample(planar.out, y, k));
                for (ptrdiff_t b = 0; b < out_stride; ++b)
                    ASSERT_EQ(out[size_t(y * out_stride + b)],
                              b < row_bytes ? row[size_t(b)] : kPadding)
                        << "row " << y << ", byte " << b;
            }
        }
    });
}

}  // namespace

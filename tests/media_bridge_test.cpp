// The bridge between decoded frames and the engine's planar frames: every
// sample goes across and back exactly, whatever the frame's strides, and
// nothing outside the image is written; and the video's formats and cuts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "convert/frames.h"
#include "media/av_handles.h"
#include "media/frame_bridge.h"
#include "media/media_reader.h"
#include "media/pixel_formats.h"
#include "media/stream_cut.h"
#include "media/y4m_header.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

// Destination bytes start with this value, so one that still holds it after a conversion counts as
// untouched.
constexpr uint8_t kUnwritten = 0xA5;

constexpr media::Layout kPlanar420{media::Packing::kPlanar, convert::Chroma::k420PerField};
constexpr media::Layout kPlanar422{media::Packing::kPlanar, convert::Chroma::k422};
constexpr media::Layout kPlanar411{media::Packing::kPlanar, convert::Chroma::k411};
constexpr media::Layout kPackedYuyv{media::Packing::kYuyv, convert::Chroma::k422};
constexpr media::Layout kPackedUyvy{media::Packing::kUyvy, convert::Chroma::k422};

// A frame whose rows are `pad` bytes longer than the image's, every byte
// (padding too) random.
media::FramePtr RandomFrame(AVPixelFormat format, int width, int height, int pad,
                            std::mt19937& random) {
    // The buffer is allocated for width + pad pixels at alignment 1, which makes the line sizes
    // larger than the image needs. For YUV420P with width 6 and pad 10 the luma rows take 16 bytes
    // and the chroma rows 8, where the image uses 6 and 3.
    media::FramePtr frame = media::NewFrame();
    frame->format = format;
    frame->width = width + pad;  // the padding is in the rows
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 1), 0);
    // Goes through the buffers rather than the planes, so the padding is filled too, and it works
    // whether the planes share one buffer or have one each. The first empty slot ends the loop.
    for (int p = 0; p < 4 && frame->buf[p]; ++p)
        for (size_t i = 0; i < frame->buf[p]->size; ++i)
            frame->buf[p]->data[i] = uint8_t(random());
    // Only the visible width shrinks back; the line sizes keep the padding, so a conversion that
    // derives its stride from the width would read the wrong bytes.
    frame->width = width;
    return frame;
}

// Allocates like RandomFrame, so a frame made with the same format, size and pad has the same line
// sizes as the source it is compared with. The known fill takes the place of random bytes to make
// stray writes visible.
media::FramePtr FilledFrame(AVPixelFormat format, int width, int height, int pad) {
    media::FramePtr frame = media::NewFrame();
    frame->format = format;
    frame->width = width + pad;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 1), 0);
    for (int p = 0; p < 4 && frame->buf[p]; ++p)
        std::memset(frame->buf[p]->data, kUnwritten, frame->buf[p]->size);
    frame->width = width;
    return frame;
}

// Sample (x, y) of plane 0 (Y), 1 (U) or 2 (V) of a frame of that layout.
uint8_t Sample(const AVFrame& frame, media::Layout layout, int plane, int x, int y) {
    const uint8_t* row = nullptr;
    switch (layout.packing) {
        case media::Packing::kYuyv:
            row = frame.data[0] + y * frame.linesize[0];
            return plane == 0 ? row[2 * x] : row[4 * x + (plane == 1 ? 1 : 3)];
        case media::Packing::kUyvy:
            row = frame.data[0] + y * frame.linesize[0];
            return plane == 0 ? row[2 * x + 1] : row[4 * x + (plane == 1 ? 0 : 2)];
        default:
            return frame.data[plane][y * frame.linesize[plane] + x];
    }
}

// The two fields must describe the same arrangement of bytes: the frame is allocated from format,
// while the bridge and Sample go by layout.
struct Case {
    AVPixelFormat format;
    media::Layout layout;
};

class Bridge : public testing::TestWithParam<Case> {};

TEST_P(Bridge, EverySampleAcrossAndBackExactly) {
    const auto [pixel_format, layout] = GetParam();
    media::FrameBridge bridge(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel));
    const uint32_t seed = std::random_device()();
    std::mt19937 random(seed);
    for (int width = 2; width <= 70; width += 2) {
        for (int height = 1; height <= 6; ++height) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(width) + "x" +
                         std::to_string(height));
            const int pad = int(random() % 40);
            const media::FramePtr source = RandomFrame(pixel_format, width, height, pad, random);
            const convert::PlanarFormat format =
                media::FilteredFormat(layout, width, height, height % 2 == 0);
            // The planes with guard bytes after them.
            std::vector<uint8_t> bytes(format.frame_bytes() + 64, kUnwritten);
            const convert::Planes planes = convert::ContiguousPlanes(bytes.data(), format);
            bridge.ToPlanes(*source, layout, format, planes);
            for (size_t i = format.frame_bytes(); i < bytes.size(); ++i)
                ASSERT_EQ(bytes[i], kUnwritten) << "past the planes at " << i;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(planes.luma[y * planes.luma_stride + x],
                              Sample(*source, layout, 0, x, y));
            for (int c = 0; c < format.chroma_height(); ++c)
                for (int x = 0; x < format.chroma_width(); ++x) {
                    ASSERT_EQ(planes.u[c * planes.chroma_stride + x],
                              Sample(*source, layout, 1, x, c));
                    ASSERT_EQ(planes.v[c * planes.chroma_stride + x],
                              Sample(*source, layout, 2, x, c));
                }

            const media::FramePtr back = FilledFrame(pixel_format, width, height, pad);
            bridge.FromPlanes(format, planes, layout, *back);
            const int planes_in_frame = av_pix_fmt_count_planes(pixel_format);
            for (int p = 0; p < planes_in_frame; ++p) {
                const int rows =
                    p == 0 || !convert::Is420(layout.chroma) ? height : format.chroma_height();
                const int image = int(av_image_get_linesize(pixel_format, width, p));
                for (int y = 0; y < rows; ++y) {
                    const uint8_t* want = source->data[p] + y * source->linesize[p];
                    const uint8_t* got = back->data[p] + y * back->linesize[p];
                    ASSERT_EQ(std::memcmp(want, got, size_t(image)), 0) << "plane " << p;
                    for (int x = image; x < back->linesize[p]; ++x)
                        ASSERT_EQ(got[x], kUnwritten) << "padding of plane " << p;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Bridge,
                         testing::Values(Case{AV_PIX_FMT_YUV420P, kPlanar420},
                                         Case{AV_PIX_FMT_YUV422P, kPlanar422},
                                         Case{AV_PIX_FMT_YUV411P, kPlanar411},
                                         Case{AV_PIX_FMT_YUYV422, kPackedYuyv},
                                         Case{AV_PIX_FMT_UYVY422, kPackedUyvy}));

// 4:1:1 planes to an encoder that takes 4:2:2: each chroma sample for both
// of its macropixels, the luma as it is.
TEST(Bridge, Writes411AsPlanar422WithEachChromaSampleRepeated) {
    media::FrameBridge bridge(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel));
    std::mt19937 random(7);
    for (int width : {2, 4, 6, 30, 64}) {
        SCOPED_TRACE(width);
        const int height = 3;
        const convert::PlanarFormat format{width, height, convert::Chroma::k411};
        std::vector<uint8_t> bytes(format.frame_bytes());
        for (uint8_t& byte : bytes)
            byte = uint8_t(random());
        const convert::Planes planes = convert::ContiguousPlanes(bytes.data(), format);
        const media::FramePtr frame = FilledFrame(AV_PIX_FMT_YUV422P, width, height, 5);
        bridge.FromPlanes(format, planes, kPlanar422, *frame);
        for (int y = 0; y < height; ++y) {
            ASSERT_EQ(std::memcmp(frame->data[0] + y * frame->linesize[0],
                                  planes.luma + y * planes.luma_stride, size_t(width)),
                      0);
            for (int m = 0; m < width / 2; ++m) {
                ASSERT_EQ(frame->data[1][y * frame->linesize[1] + m],
                          planes.u[y * planes.chroma_stride + m / 2]);
                ASSERT_EQ(frame->data[2][y * frame->linesize[2] + m],
                          planes.v[y * planes.chroma_stride + m / 2]);
            }
        }
    }
}

TEST(Y4mHeader, DescribesTheVideoAsTheFilterGetsIt) {
    media::VideoFormat video;
    video.width = 720;
    video.height = 480;
    video.frame_rate = {30000, 1001};
    video.sample_aspect = {8, 9};
    video.layout = kPlanar420;
    video.chroma_location = AVCHROMA_LOC_LEFT;
    video.top_field_first = false;
    EXPECT_EQ(media::Y4mHeaderLine(video), "YUV4MPEG2 W720 H480 F30000:1001 Ib A8:9 C420mpeg2");
    video.layout = kPackedUyvy;
    video.interlaced = false;
    video.sample_aspect = {0, 1};
    EXPECT_EQ(media::Y4mHeaderLine(video), "YUV4MPEG2 W720 H480 F30000:1001 Ip C422");
    video.layout = kPlanar411;
    video.interlaced = true;
    video.top_field_first = true;
    video.frame_rate = {0, 1};
    EXPECT_EQ(media::Y4mHeaderLine(video), "YUV4MPEG2 W720 H480 It C411");
}

// A frame lasts its own duration, or without one a frame at the video's
// rate: what the next frame's missing timestamp and a part's end are
// taken from.
TEST(VideoFormat, AFrameWithoutADurationLastsOneFrameAtTheRate) {
    struct Lasting {
        AVRational frame_rate;
        int64_t own;  // the frame's pkt_duration
        int64_t lasts;
    };
    for (const Lasting& c : {Lasting{{25, 1}, 1800, 1800}, Lasting{{25, 1}, 0, 3600},
                             Lasting{{30000, 1001}, -1, 3003}, Lasting{{0, 1}, 0, 0}}) {
        media::VideoFormat video;
        video.time_base = {1, 90000};
        video.frame_rate = c.frame_rate;
        const media::FramePtr frame = media::NewFrame();
        frame->pkt_duration = c.own;
        EXPECT_EQ(video.DurationOf(*frame), c.lasts) << c.frame_rate.num << " fps, own " << c.own;
    }
}

// Audio packets of 24 ms, in 1/1000, against a cut from 1 s to 2 s in
// 1/90000.
TEST(StreamCut, KeepsThePacketsThatPlayWithTheFramesWritten) {
    media::StreamCut cut;
    cut.StartAt(90000, {1, 90000});
    cut.EndAt(180000, {1, 90000});
    // Being dropped and being past are separate answers. A packet before the start is dropped but
    // not past, as later ones may still be wanted; only a start at or after the end is past. A
    // packet without a timestamp can't be placed and is kept.
    struct {
        int64_t pts;
        int64_t duration;
        bool kept;
        bool past;
    } const cases[] = {
        {0, 24, false, false},    // long before
        {976, 24, false, false},  // ends as the first frame starts
        {977, 24, true, false},   // still playing then
        {1000, 0, true, false},   // no duration, at the start
        {999, 0, false, false},   // no duration, before it
        {1999, 24, true, false},  // starts before the end
        {2000, 24, false, true},  // starts at the end
        {AV_NOPTS_VALUE, 24, true, false},
    };
    media::PacketPtr packet = media::NewPacket();
    packet->time_base = {1, 1000};
    for (const auto& c : cases) {
        packet->pts = c.pts;
        // Both stamps are equal, so these cases don't depend on which of them the cut looks at.
        packet->dts = c.pts;
        packet->duration = c.duration;
        EXPECT_EQ(cut.Keeps(*packet), c.kept) << c.pts << "+" << c.duration;
        EXPECT_EQ(cut.Past(*packet), c.past) << c.pts << "+" << c.duration;
    }
    // Uncut, everything goes.
    EXPECT_TRUE(media::StreamCut().Keeps(*packet));
}

// Chapters (in their own time base) are cut to the frames' span the same
// way, one without an end running on to the span's.
TEST(StreamCut, CutsChaptersToTheFramesWritten) {
    media::StreamCut cut;
    cut.StartAt(90000, {1, 90000});
    cut.EndAt(180000, {1, 90000});
    // In the chapters' unit of 1/1000 the span is 1000 to 2000, with the end excluded. A chapter
    // is kept if some of it lies inside, even a single unit as in 0 to 1001, and is then trimmed
    // to the span.
    struct {
        int64_t start, end;
        bool kept;
        int64_t cut_start, cut_end;
    } const cases[] = {
        {0, 1000, false, 0, 0},  // ends as the first frame starts
        {0, 1001, true, 1000, 1001},
        {500, 2500, true, 1000, 2000},
        {1200, 1800, true, 1200, 1800},  // inside
        {1999, 2500, true, 1999, 2000},
        {2000, 2500, false, 0, 0},  // starts as the last frame ends
        {1500, AV_NOPTS_VALUE, true, 1500, 2000},
        {2500, AV_NOPTS_VALUE, false, 0, 0},
    };
    for (const auto& c : cases) {
        AVChapter chapter{};
        chapter.time_base = {1, 1000};
        chapter.start = c.start;
        chapter.end = c.end;
        ASSERT_EQ(cut.Cut(chapter), c.kept) << c.start << ".." << c.end;
        // The zeros given for dropped chapters are only placeholders, so their times are not
        // compared.
        if (!c.kept) continue;
        EXPECT_EQ(chapter.start, c.cut_start) << c.start << ".." << c.end;
        EXPECT_EQ(chapter.end, c.cut_end) << c.start << ".." << c.end;
    }
    // Cut at the start alone, the end stays open.
    media::StreamCut from;
    // The cut is given as 1 in whole seconds and has to arrive as 1000 in the chapter's time base.
    from.StartAt(1, {1, 1});
    AVChapter open{};
    open.time_base = {1, 1000};
    open.start = 0;
    open.end = AV_NOPTS_VALUE;
    ASSERT_TRUE(from.Cut(open));
    EXPECT_EQ(open.start, 1000);
    EXPECT_EQ(open.end, AV_NOPTS_VALUE);
}

}  // namespace

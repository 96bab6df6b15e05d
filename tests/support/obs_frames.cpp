/*
 * Carries planar test images into OBS source frames and into and out of YUV4MPEG2 streams.
 * WovenObsSamples prepares samples that fit the depth, and MakeObsFrame allocates a frame, fills
 * its planes with known bytes and has PutSamples lay the samples over them. PlaneCount and
 * PlaneRows describe the plane layout for that fill and for FrameBytes, so the two cover the same
 * bytes. Y4mStream and ReadY4mFrames work in opposite directions, but the reader takes the format
 * from its caller and not from the stream's header. Words of more than eight bits go through
 * PutWord and GetWord, low byte first.
 */
#include "tests/support/obs_frames.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

using convert::Chroma;

// Formats not named here count as three separate planes, which holds for the I420, I422, I010 and
// I210 of ObsFormats. A further packed or two-plane format needs its own case, or callers would
// walk planes it does not have.
int PlaneCount(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_YUY2:
        case VIDEO_FORMAT_UYVY:
            return 1;
        case VIDEO_FORMAT_NV12:
        case VIDEO_FORMAT_P010:
            return 2;
        default:
            return 3;
    }
}

// Halved chroma rounds up, so a frame of height 5 has 3 chroma rows. Plane 0 and the 4:2:2 formats
// keep the full height.
int PlaneRows(const obs_source_frame& frame, int plane) {
    const bool half = frame.format == VIDEO_FORMAT_I420 || frame.format == VIDEO_FORMAT_I010 ||
                      frame.format == VIDEO_FORMAT_NV12 || frame.format == VIDEO_FORMAT_P010;
    return plane > 0 && half ? int(frame.height + 1) / 2 : int(frame.height);
}

// Bits above the low sixteen are dropped.
void PutWord(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

uint32_t GetWord(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8;
}

}  // namespace

const std::vector<ObsFormat>& ObsFormats() {
    static const std::vector<ObsFormat> formats{
        {VIDEO_FORMAT_YUY2, Chroma::k422, 8},         {VIDEO_FORMAT_UYVY, Chroma::k422, 8},
        {VIDEO_FORMAT_I422, Chroma::k422, 8},         {VIDEO_FORMAT_I210, Chroma::k422, 10},
        {VIDEO_FORMAT_I420, Chroma::k420PerField, 8}, {VIDEO_FORMAT_I010, Chroma::k420PerField, 10},
        {VIDEO_FORMAT_NV12, Chroma::k420PerField, 8}, {VIDEO_FORMAT_P010, Chroma::k420PerField, 10},
    };
    return formats;
}

convert::PlanarFormat PlanarFormatOf(const ObsFormat& format, int width, int height) {
    return {width, height, format.chroma, format.depth};
}

// The words WovenPlanar puts above the depth's maximum are masked, not clamped: at 10 bits 1025
// becomes 1. Without this, P010's shift by six would push their upper bits out of the word. At 8
// bits the mask changes nothing.
PlanarImage WovenObsSamples(const convert::PlanarFormat& format, std::mt19937& random, int number) {
    PlanarImage image = WovenPlanar(format, random, number);
    const uint32_t maximum = (1u << format.depth) - 1;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < image.height(p); ++y)
            for (int i = 0; i < image.width(p); ++i)
                image.Set(p, y, i, image.Get(p, y, i) & maximum);
    return image;
}

ObsFrame MakeObsFrame(video_format format, const PlanarImage& samples, std::mt19937& random) {
    ObsFrame frame(obs_source_frame_create(format, uint32_t(samples.format().width),
                                           uint32_t(samples.format().height)));
    for (int p = 0; p < PlaneCount(format); ++p) {
        uint8_t* plane = frame->data[p];
        const size_t bytes = size_t(frame->linesize[p]) * size_t(PlaneRows(*frame, p));
        // The fill has to come before PutSamples, which would otherwise be overwritten and which
        // reads P010's low bits back from the plane.
        std::memset(plane, kPadding, bytes);
        // Even offsets are the low bytes of the words, whose low six bits lie outside a P010
        // sample. The loop runs over the whole linesize, so words past the end of a row get a
        // random low byte too.
        if (format == VIDEO_FORMAT_P010)
            for (size_t i = 0; i < bytes; i += 2)
                plane[i] = uint8_t(random() & 0x3F);
    }
    PutSamples(*frame, samples);
    return frame;
}

// Luma goes in two samples at a time because the packed formats store a pair together with its U
// and V. The frame must have the size and layout of the samples' format, as nothing here checks
// it.
void PutSamples(obs_source_frame& frame, const PlanarImage& samples) {
    const convert::PlanarFormat& format = samples.format();
    const auto row = [&](int p, int y) { return frame.data[p] + size_t(y) * frame.linesize[p]; };
    for (int y = 0; y < format.height; ++y) {
        for (int m = 0; m < format.pairs(); ++m) {
            const uint32_t y0 = samples.Get(0, y, 2 * m), y1 = samples.Get(0, y, 2 * m + 1);
            switch (frame.format) {
                case VIDEO_FORMAT_YUY2:
                case VIDEO_FORMAT_UYVY: {
                    const uint8_t pair[4] = {uint8_t(y0), uint8_t(samples.Get(1, y, m)),
                                             uint8_t(y1), uint8_t(samples.Get(2, y, m))};
                    // YUY2 stores Y0 U Y1 V. For UYVY the XOR with 1 sends bytes 0, 1, 2, 3 to
                    // places 1, 0, 3, 2, which gives U Y0 V Y1.
                    const int swap = frame.format == VIDEO_FORMAT_UYVY ? 1 : 0;
                    for (int b = 0; b < 4; ++b)
                        row(0, y)[4 * m + (b ^ swap)] = pair[b];
                    break;
                }
                case VIDEO_FORMAT_P010:
                    for (int k = 0; k < 2; ++k) {
                        uint8_t* at = row(0, y) + 2 * (2 * m + k);
                        // The ten bits sit at the top of the word, and the six below keep what the
                        // frame held: sample 512 over a low byte of 0x2A gives 0x802A.
                        PutWord(at, (k ? y1 : y0) << 6 | (at[0] & 0x3Fu));
                    }
                    break;
                // NV12's luma comes here as well, since only its chroma is laid out differently
                // from I420's.
                default:
                    if (format.depth > 8) {
                        PutWord(row(0, y) + 4 * m, y0);
                        PutWord(row(0, y) + 4 * m + 2, y1);
                    } else {
                        row(0, y)[2 * m] = uint8_t(y0);
                        row(0, y)[2 * m + 1] = uint8_t(y1);
                    }
                    break;
            }
        }
    }
    // The packed formats got their chroma along with the luma and have no second plane to write
    // to.
    if (frame.format == VIDEO_FORMAT_YUY2 || frame.format == VIDEO_FORMAT_UYVY) return;
    for (int c = 0; c < format.chroma_height(); ++c) {
        for (int m = 0; m < format.chroma_width(); ++m) {
            const uint32_t u = samples.Get(1, c, m), v = samples.Get(2, c, m);
            switch (frame.format) {
                case VIDEO_FORMAT_NV12:
                    row(1, c)[2 * m] = uint8_t(u);
                    row(1, c)[2 * m + 1] = uint8_t(v);
                    break;
                case VIDEO_FORMAT_P010:
                    for (int k = 0; k < 2; ++k) {
                        // U and V words alternate, so k = 0 is U and k = 1 is V, four bytes to a
                        // chroma pair.
                        uint8_t* at = row(1, c) + 2 * (2 * m + k);
                        PutWord(at, (k ? v : u) << 6 | (at[0] & 0x3Fu));
                    }
                    break;
                default:
                    if (format.depth > 8) {
                        PutWord(row(1, c) + 2 * m, u);
                        PutWord(row(2, c) + 2 * m, v);
                    } else {
                        row(1, c)[m] = uint8_t(u);
                        row(2, c)[m] = uint8_t(v);
                    }
                    break;
            }
        }
    }
}

// Padding is included, so comparing two results also shows a change made between the rows.
std::vector<uint8_t> FrameBytes(const obs_source_frame& frame) {
    std::vector<uint8_t> bytes;
    for (int p = 0; p < PlaneCount(frame.format); ++p)
        bytes.insert(bytes.end(), frame.data[p],
                     frame.data[p] + size_t(frame.linesize[p]) * size_t(PlaneRows(frame, p)));
    return bytes;
}

// The header describes the first frame only, so the rest must share its format; an empty list
// makes at() throw. Depths other than 8 and 10 are tagged p16.
std::string Y4mStream(const std::vector<PlanarImage>& frames) {
    const convert::PlanarFormat& format = frames.at(0).format();
    char header[96];
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%d H%d F30000:1001 It A1:1 C%s%s\n",
                  format.width, format.height, format.chroma == Chroma::k422 ? "422" : "420",
                  format.depth == 8    ? ""
                  : format.depth == 10 ? "p10"
                                       : "p16");
    std::string stream = header;
    for (const PlanarImage& frame : frames) {
        const std::vector<uint8_t> bytes = frame.Contiguous();
        stream += "FRAME\n";
        stream.append(bytes.begin(), bytes.end());
    }
    return stream;
}

std::vector<PlanarImage> ReadY4mFrames(const std::string& stream,
                                       const convert::PlanarFormat& format) {
    std::vector<PlanarImage> frames;
    // Holds the last byte consumed: first the newline of the stream header, later the final sample
    // byte of a frame. The next FRAME line therefore starts at at + 1. A stream with no newline,
    // or with nothing after its header, gives no frames.
    size_t at = stream.find('\n');
    const size_t frame_bytes = format.frame_bytes();
    while (at != std::string::npos && at + 1 < stream.size()) {
        const size_t line_end = stream.find('\n', at + 1);
        // The FRAME line is read up to its newline, so parameters after the word are accepted. A
        // truncated last frame throws and is not returned in part.
        if (line_end == std::string::npos || stream.compare(at + 1, 5, "FRAME") != 0 ||
            line_end + 1 + frame_bytes > stream.size())
            throw std::runtime_error("not a whole YUV4MPEG2 frame");
        PlanarImage frame(format, 0, 0);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(stream.data()) + line_end + 1;
        const int sample = format.sample_bytes();
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < frame.height(p); ++y) {
                // The pointer runs on across rows and planes, because the stream has no padding
                // between them.
                for (int i = 0; i < frame.width(p); ++i, bytes += sample)
                    frame.Set(p, y, i, sample == 1 ? bytes[0] : GetWord(bytes));
            }
        }
        frames.push_back(std::move(frame));
        at = line_end + frame_bytes;
    }
    return frames;
}

}  // namespace testing_support

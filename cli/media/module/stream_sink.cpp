/*
 * Encodes the filtered frames of a YUV4MPEG2 stream into a media file. The constructor turns the
 * header line into a VideoFormat and opens the writer with it. Start has to come before the first
 * Write, as it gives the writer its output; Write then sends each job's planes with the job's
 * number as timestamp, and Finish closes the run. A media::Refused from Start or Write leaves as
 * InputError.
 */
#include "cli/media/module/stream_sink.h"

#include <climits>
#include <cstdio>
#include <sstream>

#include "cli/input_error.h"
#include "cli/media/module/writer_opening.h"

extern "C" {
#include <libavutil/rational.h>
}
#include "media/media_error.h"
#include "media/pixel_formats.h"
#include "y4m/y4m.h"

namespace cli {

namespace {

// The rate frames of a stream that says none (F0:0) are written at.
constexpr AVRational kAssumedRate{25, 1};

// The video a YUV4MPEG2 header describes, as a media file's would be.
media::VideoFormat VideoOf(const std::string& line) {
    const y4m::Header header = y4m::ParseHeader(line);
    media::VideoFormat video;
    video.width = header.width;
    video.height = header.height;
    video.layout = {media::Packing::kPlanar, header.chroma};
    video.depth = header.depth;
    // 4:1:1 gets the 8-bit YUV411P whatever the header's depth, so the check below also catches a
    // deeper 4:1:1 stream: at 10 bits it compares 8 with 10 and refuses.
    video.decoded = header.chroma == convert::Chroma::k411
                        ? AV_PIX_FMT_YUV411P
                        : media::PlanarFormatAt(header.chroma, header.depth);
    if (media::DepthOf(video.decoded) != header.depth)
        throw InputError("no format of FFmpeg's libraries holds samples of " +
                         std::to_string(header.depth) + " bits, as the stream's are: write " +
                         "YUV4MPEG2, or convert the stream to 10, 12 or 16 bits first");
    // Nothing converts the frames on this route, so the two formats are the same.
    video.filtered = video.decoded;
    // Ip progressive, Ib bottom field first; It, and Im and I? (which do
    // not say), top field first.
    video.interlaced = header.interlacing != 'p';
    // This is true for a progressive stream too, so it means something only together with
    // interlaced.
    video.top_field_first = header.interlacing != 'b';
    video.field_order_stated =
        header.interlacing == 'p' || header.interlacing == 't' || header.interlacing == 'b';
    video.field_order = !video.interlaced       ? AV_FIELD_PROGRESSIVE
                        : video.top_field_first ? AV_FIELD_TT
                                                : AV_FIELD_BB;
    AVRational rate{0, 1};
    // A rate of F0:0 leaves rate at 0/1, which picks kAssumedRate below. Otherwise the fraction is
    // reduced to fit AVRational's ints: F60000:2002 becomes 30000/1001.
    if (header.fps_numerator > 0 && header.fps_denominator > 0)
        av_reduce(&rate.num, &rate.den, header.fps_numerator, header.fps_denominator, INT_MAX);
    video.frame_rate = rate.num > 0 ? rate : kAssumedRate;
    // One tick is one frame period, which is what lets Write use the frame number as pts.
    video.time_base = av_inv_q(video.frame_rate);
    // The tags ParseHeader passes over: the aspect ratio, the chroma siting
    // and ffmpeg's range extension.
    std::istringstream tokens(line);
    // Extraction splits at white space and never yields an empty token, so token[0] exists. A10:11
    // sets 10/11, while A0:0 fails the test for positive numbers and leaves the aspect ratio at
    // its default.
    for (std::string token; tokens >> token;) {
        int num = 0, den = 0;
        if (token[0] == 'A' && std::sscanf(token.c_str(), "A%d:%d", &num, &den) == 2 && num > 0 &&
            den > 0)
            video.sample_aspect = AVRational{num, den};
        if (token == "C420mpeg2") video.chroma_location = AVCHROMA_LOC_LEFT;
        if (token == "C420paldv") video.chroma_location = AVCHROMA_LOC_TOPLEFT;
        if (token == "C420jpeg" || token == "C420") video.chroma_location = AVCHROMA_LOC_CENTER;
        if (token == "XCOLORRANGE=FULL") video.range = AVCOL_RANGE_JPEG;
        if (token == "XCOLORRANGE=LIMITED") video.range = AVCOL_RANGE_MPEG;
    }
    return video;
}

}  // namespace

// writer_ is opened from video_ and input_described_, so both have to stay declared before it.
StreamSink::StreamSink(const std::string& path, const std::string& described,
                       const std::string& header_line, const std::string& input_described,
                       const MediaSettings& settings)
    : input_described_(input_described),
      video_(VideoOf(header_line)),
      rate_assumed_(y4m::ParseHeader(header_line).fps_numerator == 0),
      writer_(OpenWriter(path, described,
                         media::WriterSource{video_, input_described_, nullptr, -1, {}, {}},
                         settings)) {}

std::vector<std::string> StreamSink::Notes() const {
    std::vector<std::string> notes = writer_.notes();
    if (rate_assumed_)
        notes.push_back(input_described_ + " says no frame rate: its frames are written at " +
                        std::to_string(kAssumedRate.num) + " a second");
    return notes;
}

void StreamSink::Start(int fd) {
    // The FdIo is a member because the writer goes on using it after Start has returned.
    io_.emplace(fd, writer_.described());
    try {
        writer_.Start(*io_);
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
}

void StreamSink::Write(FrameJob& job) {
    // A frame's time is its number: the stream holds one frame a period.
    props_->pts = job.number;
    // The one props_ frame serves every job. Its pts and flags are written anew each time, with
    // top_field_first masked so that a progressive frame does not carry it.
    props_->interlaced_frame = video_.interlaced;
    props_->top_field_first = video_.interlaced && video_.top_field_first;
    const convert::PlanarFormat format = video_.planar();
    try {
        writer_.WriteVideo(*props_, format, convert::ContiguousPlanes(job.planes.data(), format));
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
}

void StreamSink::Finish() {
    writer_.Finish();
}

}  // namespace cli

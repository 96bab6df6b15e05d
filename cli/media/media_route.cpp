#include "cli/media/media_route.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/input_error.h"
#include "cli/output/output_file.h"
#include "convert/convert.h"
#include "cpu/cpu.h"
#include "media/av_handles.h"
#include "media/copied_streams.h"
#include "media/fd_io.h"
#include "media/frame_bridge.h"
#include "media/media_error.h"
#include "media/media_reader.h"
#include "media/media_writer.h"
#include "media/pixel_formats.h"
#include "media/stream_cut.h"
#include "media/y4m_header.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace cli {

namespace {

// What a job of a media run carries besides its planes: the source frame,
// without its image, for its timestamp, flags and side data.
struct MediaCarried : FrameExtra {
    media::FramePtr props = media::NewFrame();
};

MediaCarried& CarriedBy(FrameJob& job) {
    if (!job.extra) job.extra = std::make_unique<MediaCarried>();
    return static_cast<MediaCarried&>(*job.extra);
}

// When a frame stops showing, in the video's time base.
int64_t EndOf(const AVFrame& frame, const media::VideoFormat& video) {
    int64_t duration = frame.pkt_duration;
    if (duration <= 0 && video.frame_rate.num > 0)
        duration = av_rescale_q(1, av_inv_q(video.frame_rate), video.time_base);
    return frame.pts + duration;
}

media::ReaderOptions ReaderOptionsFrom(const Options& options) {
    media::ReaderOptions reading;
    reading.video_stream = options.video_stream;
    reading.threads = options.threads;
    if (!options.pix_fmt.empty()) {
        const AVPixelFormat format = av_get_pix_fmt(options.pix_fmt.c_str());
        if (format == AV_PIX_FMT_NONE)
            throw UsageError("--pix-fmt " + options.pix_fmt +
                             " is not a pixel format libavutil "
                             "knows (try yuv422p)");
        reading.pix_fmt = format;
    }
    reading.copy_audio = !options.no_audio;
    reading.copy_subtitles = !options.no_subtitles;
    reading.copy_data = !options.no_data;
    return reading;
}

// Reads the video into jobs, in the engine's planar layout. The frames
// before `first` are skipped by the engine, and so not converted.
class MediaFrameSource : public FrameSource {
  public:
    MediaFrameSource(media::MediaReader& reader, int first)
        : reader_(reader),
          first_(first),
          bridge_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)) {}

    bool Read(FrameJob& job) override {
        const AVFrame* frame = reader_.Next();
        if (!frame) return false;
        job.frame_line = "FRAME";
        if (number_++ < first_) return true;
        const media::VideoFormat& video = reader_.video();
        MediaCarried& carried = CarriedBy(job);
        const convert::PlanarFormat format = video.planar();
        job.planes.Grow(0, format.frame_bytes());
        bridge_.ToPlanes(*frame, video.layout, format,
                         convert::ContiguousPlanes(job.planes.data(), format));
        av_frame_unref(carried.props.get());
        if (av_frame_copy_props(carried.props.get(), frame) < 0)
            throw media::MediaError("out of memory for a frame of " + reader_.described());
        return true;
    }

  private:
    media::MediaReader& reader_;
    const int first_;
    int number_ = 0;
    media::FrameBridge bridge_;
};

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

bool MediaBuilt() {
    return true;
}

bool NamesMediaFile(const std::string& output) {
    if (DescriptorOfName(output) >= 0) return false;
    const size_t slash = output.rfind('/');
    const size_t dot = output.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    if (Lowercase(output.substr(dot)) == ".y4m") return false;
    const AVOutputFormat* format = av_guess_format(nullptr, output.c_str(), nullptr);
    return format && std::string(format->name) != "yuv4mpegpipe";
}

struct MediaInput::State {
    State(const std::string& file, const std::string& described, const Options& options)
        : path(file),
          reader(path, described, ReaderOptionsFrom(options)),
          header(y4m::ParseHeader(media::Y4mHeaderLine(reader.video()))),
          source(reader, options.start) {}

    std::string path;
    media::MediaReader reader;
    y4m::Header header;
    MediaFrameSource source;
};

MediaInput::MediaInput(const std::string& path, const std::string& described,
                       const Options& options) {
    // libav's own messages: errors only, after which ours names the file.
    av_log_set_level(AV_LOG_ERROR);
    try {
        state_ = std::make_unique<State>(path, described, options);
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
}

MediaInput::~MediaInput() = default;

const y4m::Header& MediaInput::header() const {
    return state_->header;
}
FrameSource& MediaInput::source() {
    return state_->source;
}

int64_t MediaInput::expected_frames() const {
    return state_->reader.video().expected_frames;
}

std::vector<std::string> MediaInput::Notes(bool y4m_output) const {
    std::vector<std::string> notes;
    const media::MediaReader& reader = state_->reader;
    const media::VideoFormat& video = reader.video();
    if (reader.converted())
        notes.push_back("the video is converted from " + media::FormatName(video.decoded) + " to " +
                        media::FormatName(video.filtered) +
                        (reader.converted_by_field() ? " field by field" : "") +
                        " (requantised) before it is filtered");
    if (y4m_output && !reader.copied().empty())
        notes.push_back("YUV4MPEG2 holds video only: the other " +
                        std::to_string(reader.copied().size()) + " stream" +
                        (reader.copied().size() == 1 ? "" : "s") + " of " + reader.described() +
                        " are not written");
    return notes;
}

struct MediaOutput::State {
    State(const std::string& path, const std::string& described, MediaInput& from,
          const Options& options)
        : input(from.state()),
          writer(path, described, input.reader,
                 {.codec = options.codec,
                  .codec_options = options.codec_options,
                  .threads = options.threads,
                  .part = options.start > 0 || options.end.has_value()}),
          cut_start(options.start > 0),
          cut_end(options.end.has_value()) {
        if (!input.reader.copied().empty()) copied.emplace(input.path, input.reader, writer);
    }

    MediaInput::State& input;
    media::MediaWriter writer;
    std::optional<media::FdIo> io;
    std::optional<media::CopiedStreams> copied;  // when the source has streams to copy
    bool cut_start;                              // the first frame written is not the first
    bool cut_end;                                // the last frame written may not be the last
    bool written = false;                        // a frame has been written
    std::optional<int64_t> end;                  // when the last frame written stops showing
    media::StreamCut span;  // where the frames written cut the source's streams and chapters
};

MediaOutput::MediaOutput(const std::string& path, const std::string& described, MediaInput& input,
                         const Options& options) {
    try {
        state_ = std::make_unique<State>(path, described, input, options);
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
}

MediaOutput::~MediaOutput() = default;

std::vector<std::string> MediaOutput::Notes() const {
    return state_->writer.notes();
}

void MediaOutput::Start(int fd) {
    state_->io.emplace(fd, state_->writer.described());
    state_->writer.Start(*state_->io);
}

void MediaOutput::Write(FrameJob& job) {
    State& state = *state_;
    const AVFrame& frame = *CarriedBy(job).props;
    const media::VideoFormat& video = state.input.reader.video();
    const convert::PlanarFormat format = video.planar();
    state.writer.WriteVideo(frame, format, convert::ContiguousPlanes(job.planes.data(), format));
    const bool first = !state.written;
    state.written = true;
    if (frame.pts == AV_NOPTS_VALUE) return;
    state.end = EndOf(frame, video);
    if (first && state.cut_start) {
        state.span.StartAt(frame.pts, video.time_base);
        if (state.copied) state.copied->StartAt(frame.pts, video.time_base);
    }
    if (!state.copied) return;
    // The copied streams' packets that play by this frame.
    state.copied->WriteUntil(frame.pts, video.time_base);
}

void MediaOutput::Finish() {
    State& state = *state_;
    const AVRational time_base = state.input.reader.video().time_base;
    if (state.cut_end && state.end) {
        state.span.EndAt(*state.end, time_base);
        if (state.copied) state.copied->EndAt(*state.end, time_base);
    }
    if (state.copied) state.copied->WriteRest();
    state.writer.CutChapters(state.span);
    state.writer.Finish();
}

}  // namespace cli

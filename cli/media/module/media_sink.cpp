/*
 * Encodes the filtered frames and writes the copied streams' packets alongside, paced by the
 * frames' timestamps. Start must come before the first Write, and Finish after the last. On the
 * way, Write notes where the written part begins and ends, and Finish uses the end to cut the
 * copied streams and the chapters.
 */
#include "cli/media/module/media_sink.h"

#include "cli/input_error.h"
#include "cli/media/module/writer_opening.h"
#include "media/media_error.h"

namespace cli {

namespace {

// When a frame stops showing, in the video's time base.
int64_t EndOf(const AVFrame& frame, const media::VideoFormat& video) {
    // A frame at 960 that lasts 40 ends at 1000.
    return frame.pts + video.DurationOf(frame);
}

}  // namespace

FileSink::FileSink(const std::string& path, const std::string& described, const FileSource& input,
                   const MediaSettings& settings)
    : input_(input),
      writer_(OpenWriter(path, described, media::SourceOf(input.reader()), settings)),
      cut_start_(settings.first > 0),
      cut_end_(settings.last || settings.end_time) {
    if (!input.reader().copied().empty()) copied_.emplace(input.path(), input.reader(), writer_);
}

void FileSink::Start(int fd) {
    // Kept as a member because the writer goes on writing through it after Start returns.
    io_.emplace(fd, writer_.described());
    try {
        writer_.Start(*io_);
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
}

void FileSink::Write(FrameJob& job) {
    try {
        WriteFrame(job);
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
}

void FileSink::WriteFrame(FrameJob& job) {
    // job.extra must be set and hold a MediaCarried. It supplies the timestamp and flags, while
    // the picture comes from job.planes.
    const AVFrame& frame = *static_cast<MediaCarried&>(*job.extra).props;
    const media::VideoFormat& video = input_.reader().video();
    const convert::PlanarFormat format = video.planar();
    writer_.WriteVideo(frame, format, convert::ContiguousPlanes(job.planes.data(), format));
    const bool first = !written_;
    written_ = true;
    // The frame is already encoded, but without a timestamp it cannot say how far the copied
    // streams may go.
    if (frame.pts == AV_NOPTS_VALUE) return;
    end_ = EndOf(frame, video);
    // Start cuts are set before WriteUntil below, so that they are known before any copied packet
    // goes out.
    if (first && cut_start_) span_.StartAt(frame.pts, video.time_base);
    // A container whose streams start together takes no audio before the
    // first frame.
    if (first && (cut_start_ || writer_.starts_together()) && copied_)
        copied_->StartAt(frame.pts, video.time_base);
    // The copied streams' packets that play by this frame.
    if (copied_) copied_->WriteUntil(frame.pts, video.time_base);
}

void FileSink::Finish() {
    const AVRational time_base = input_.reader().video().time_base;
    if (cut_end_ && end_) {
        // The end must be set before WriteRest, which would otherwise not know where to stop, and
        // before the chapters are cut by span_.
        span_.EndAt(*end_, time_base);
        if (copied_) copied_->EndAt(*end_, time_base);
    }
    if (copied_) copied_->WriteRest();
    writer_.CutChapters(span_);
    writer_.Finish();
}

}  // namespace cli

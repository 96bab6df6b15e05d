/*
 * Feeds a media file's video to the run, one frame for each Read call. The settings become reader
 * options, the reader is opened with them, and the header line is made from the video format it
 * reports. Read then takes decoded frames from the reader, has the bridge lay each out as
 * contiguous planes in the job, and keeps the frame's properties in the job's extra. A
 * media::Refused, on opening or at a later frame, leaves as InputError.
 */
#include "cli/media/module/media_source.h"

#include "cli/input_error.h"
#include "convert/convert.h"
#include "cpu/cpu.h"
#include "media/media_error.h"
#include "media/pixel_formats.h"
#include "media/y4m_header.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace cli {

media::ReaderOptions ReaderOptionsFrom(const MediaSettings& settings) {
    media::ReaderOptions reading;
    reading.video_stream = settings.video_stream;
    reading.threads = settings.threads;
    // An empty pix_fmt means the option was not given, and reading.pix_fmt then keeps its default.
    if (!settings.pix_fmt.empty()) {
        const AVPixelFormat format = av_get_pix_fmt(settings.pix_fmt.c_str());
        if (format == AV_PIX_FMT_NONE)
            throw UsageError("--pix-fmt " + settings.pix_fmt +
                             " is not a pixel format libavutil knows (try yuv422p)");
        reading.pix_fmt = format;
    }
    reading.copy_audio = settings.audio;
    reading.copy_subtitles = settings.subtitles;
    reading.copy_data = settings.data;
    reading.notify = settings.note;
    reading.first = settings.first;
    reading.start_seconds = settings.start_time;
    reading.end_seconds = settings.end_time;
    reading.scale_changes = settings.scale_changes;
    return reading;
}

namespace {

// Wraps the opening in a function so that the constructor's initialiser list can use it and still
// translate the exception. The reader is returned as a temporary, so it is built directly in
// reader_.
media::MediaReader Opened(const std::string& path, const std::string& described,
                          const MediaSettings& settings) {
    try {
        return media::MediaReader(path, described, ReaderOptionsFrom(settings));
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
}

}  // namespace

// header_line_ is made from reader_.video(), so reader_ has to stay declared before it in the
// class: members are initialised in the order of their declaration.
FileSource::FileSource(const std::string& path, const std::string& described,
                       const MediaSettings& settings)
    : path_(path),
      reader_(Opened(path, described, settings)),
      header_line_(media::Y4mHeaderLine(reader_.video())),
      bridge_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)) {}

std::vector<std::string> FileSource::Notes(bool y4m_output) const {
    std::vector<std::string> notes;
    const media::VideoFormat& video = reader_.video();
    if (reader_.converted())
        notes.push_back("the video is converted from " + media::FormatName(video.decoded) + " to " +
                        media::FormatName(video.filtered) +
                        (reader_.converted_by_field() ? " field by field" : "") +
                        " (requantised) before it is filtered");
    const size_t others = reader_.copied().size() + reader_.attached().size();
    if (y4m_output && others > 0)
        notes.push_back("YUV4MPEG2 holds video only: the other " + std::to_string(others) +
                        " stream" + (others == 1 ? "" : "s") + " of " + reader_.described() +
                        " are not written");
    return notes;
}

// Empty when nothing was damaged. One damaged frame and three rejected packets give "1 damaged
// frame concealed, 3 packets that would not decode left out".
std::string FileSource::Damage() const {
    const auto counted = [](int64_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    std::string damage;
    if (reader_.damaged_frames() > 0)
        damage =
            counted(reader_.damaged_frames(), "damaged frame", "damaged frames") + " concealed";
    if (reader_.rejected_packets() > 0)
        damage += (damage.empty() ? "" : ", ") +
                  counted(reader_.rejected_packets(), "packet", "packets") +
                  " that would not decode left out";
    return damage;
}

bool FileSource::Read(FrameJob& job) {
    job.frame_line = "FRAME";
    // The frames before --start, which the reader has dropped already.
    if (number_ < reader_.skipped()) {
        // Each skipped frame still takes one call, which answers true and leaves the planes alone.
        // If skipped() is 10, the first ten calls end here and the eleventh is the first to ask
        // the reader.
        ++number_;
        return true;
    }
    const AVFrame* frame = nullptr;
    try {
        frame = reader_.Next();
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
    // No frame means the video has ended, and number_ stays at the count of frames passed.
    if (!frame) return false;
    ++number_;
    job.damaged = media::Damaged(*frame);
    const media::VideoFormat& video = reader_.video();
    // The extra is made at a job's first use and kept when the job comes round again. The cast
    // below holds only while nothing but a MediaCarried is put there on this route.
    if (!job.extra) job.extra = std::make_unique<MediaCarried>();
    MediaCarried& carried = static_cast<MediaCarried&>(*job.extra);
    const convert::PlanarFormat format = video.planar();
    job.planes.Grow(0, format.frame_bytes());
    bridge_.ToPlanes(*frame, video.layout, format,
                     convert::ContiguousPlanes(job.planes.data(), format));
    // av_frame_copy_props adds metadata and side data to what the destination has, so the previous
    // frame's are dropped first.
    av_frame_unref(carried.props.get());
    if (av_frame_copy_props(carried.props.get(), frame) < 0)
        throw media::MediaError("out of memory for a frame of " + reader_.described());
    // From the start of the file, as a player shows the position.
    job.time.reset();
    // pts counts in the stream's time base and start_time in units of AV_TIME_BASE, so both become
    // seconds before they are subtracted. A pts of 90000 at 1/90000 with a start_time of 500000
    // gives 1.0 - 0.5 = 0.5. Without a pts the job has no time.
    if (frame->pts != AV_NOPTS_VALUE) {
        const int64_t start = reader_.input().start_time;
        job.time = double(frame->pts) * av_q2d(video.time_base) -
                   (start == AV_NOPTS_VALUE ? 0.0 : double(start) / AV_TIME_BASE);
    }
    return true;
}

}  // namespace cli

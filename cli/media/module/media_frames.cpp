/*
 * Gives a video's frames in any order from a decoder that runs forwards. The constructor opens the
 * reader and indexes the same stream; Read then finds a frame by timestamp, or by counting where
 * the index has none, and converts it to contiguous planes. last_ and given_ record where the
 * reader stands, so whatever moves it must keep them true.
 */
#include "cli/media/module/media_frames.h"

#include "cli/input_error.h"
#include "cli/media/module/media_source.h"
#include "convert/convert.h"
#include "cpu/cpu.h"
#include "media/media_error.h"
#include "media/y4m_header.h"

namespace cli {

FileFrames::FileFrames(const std::string& path, const std::string& described,
                       const MediaSettings& settings)
    : path_(path),
      described_(described),
      settings_(settings),
      bridge_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)) {
    // The reader comes first: the header line, the stream to index and its first timestamp are
    // taken from it.
    Reopen();
    const media::VideoFormat& video = reader_->video();
    header_line_ = media::Y4mHeaderLine(video);
    index_.emplace(path_, described_, reader_->video_index(), video.first_pts);
    if (index_->frames() == 0) throw media::MediaError(described_ + " has no video frames");
}

void FileFrames::Reopen() {
    try {
        reader_.reset();
        // Frames are found again by their timestamps as the index has
        // them, the file's own.
        media::ReaderOptions reading = ReaderOptionsFrom(settings_);
        reading.repair_timestamps = false;
        reader_.emplace(path_, described_, reading);
    } catch (const media::Refused& error) {
        throw InputError(error.what());
    }
    last_.reset();
    given_ = 0;
}

double FileFrames::Seconds(int64_t n) const {
    const media::VideoFormat& video = reader_->video();
    // With a time base of 1/1000, timestamps 80 for frame 0 and 1080 for frame n give 1.0 second.
    // Without timestamps, frame 50 at 25 frames per second gives 2.0, and an unknown rate gives
    // 0.0.
    if (index_->timed())
        return double(index_->pts(size_t(n)) - index_->pts(0)) * av_q2d(video.time_base);
    return video.frame_rate.num > 0 ? double(n) / av_q2d(video.frame_rate) : 0.0;
}

const AVFrame* FileFrames::DecodeTo(int64_t pts) {
    while (const AVFrame* frame = reader_->Next()) {
        ++given_;
        if (frame->pts == pts) return frame;
        // The reader cannot step back, so after this the caller has to seek or reopen. For 400,
        // frames at 360 and 440 end here.
        if (frame->pts > pts) return nullptr;
    }
    return nullptr;
}

const AVFrame* FileFrames::CountTo(int64_t n) {
    // given_ is also the number of the next frame. With given_ at 5, asking for 7 reads three
    // frames, while asking for 4 starts again from frame 0. This holds because Read seeks only in
    // files with timestamps, which never come here.
    if (given_ > n) Reopen();
    const AVFrame* frame = nullptr;
    while (given_ <= n) {
        frame = reader_->Next();
        if (!frame) return nullptr;
        ++given_;
    }
    return frame;
}

void FileFrames::Read(int64_t n, FrameJob& job) {
    const AVFrame* frame = nullptr;
    if (!index_->timed()) {
        frame = CountTo(n);
    } else {
        const int64_t pts = index_->pts(size_t(n));
        if (last_ && index_->ReachedFrom(size_t(*last_), size_t(n))) frame = DecodeTo(pts);
        // Each try starts a keyframe earlier, in case the demuxer's seek
        // lands past the frame; the last from the start of the file.
        for (size_t back = 0; !frame; ++back) {
            const std::optional<int64_t> seek = index_->SeekPoint(size_t(n), back);
            if (seek)
                reader_->Seek(*seek);
            else
                Reopen();
            // Stays empty until the frame is found, so that after a failed read the next one seeks
            // instead of decoding on from an unknown place.
            last_.reset();
            frame = DecodeTo(pts);
            // Without a seek point the file was just read from its start, and there is nothing
            // earlier to try.
            if (!seek) break;
        }
    }
    if (!frame)
        throw media::MediaError("cannot find frame " + std::to_string(n) + " of " + described_ +
                                " again: the decoder does not give it");
    last_ = n;
    const media::VideoFormat& video = reader_->video();
    const convert::PlanarFormat format = video.planar();
    job.frame_line = "FRAME";
    job.number = int(n);
    // Sized before data() is taken, since growing can move the buffer.
    job.planes.Grow(0, format.frame_bytes());
    bridge_.ToPlanes(*frame, video.layout, format,
                     convert::ContiguousPlanes(job.planes.data(), format));
}

}  // namespace cli

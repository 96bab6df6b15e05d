/*
 * Opens a media file, picks one video stream and decodes it into frames of a single size and
 * format. The constructor decodes up to the first frame wanted, because the format is described
 * from a real frame, and leaves that frame in frame_ for the first Next. Decode is the one loop
 * that moves packets from the file to the decoder; Next puts the end time and any conversion on
 * top of it, and Changed takes the frames that differ from the description. A frame handed out
 * lies in storage the reader reuses, so it must be used before the next call.
 */
#include "media/media_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "media/field_order.h"
#include "media/media_error.h"
#include "media/time_base.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace media {

namespace {

const char* MediaTypeName(AVMediaType type) {
    const char* name = av_get_media_type_string(type);
    return name ? name : "unknown";
}

// What converts a format the filter does not take: 4:2:0 stays 4:2:0,
// anything else becomes 4:2:2, at 8 bits.
// The format kestrova filters that keeps most of `format`: its 4:2:0 or
// else 4:2:2, at its depth where the filter takes that depth.
AVPixelFormat ConversionFor(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    const bool is_420 = descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB) &&
                        descriptor->log2_chroma_w == 1 && descriptor->log2_chroma_h == 1;
    // yuv444p12 halves neither chroma direction, so it asks for 4:2:2 at 12 bits; a 32-bit float
    // format asks for 16. A format without a descriptor counts as 4:2:2 at 8 bits.
    const int depth = descriptor ? descriptor->comp[0].depth : 8;
    return PlanarFormatAt(is_420 ? convert::Chroma::k420PerField : convert::Chroma::k422,
                          depth > 16 ? 16 : depth);
}

bool IsRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

// The matrix of YUV samples that say none: HD's above 576 lines, SD's
// below, as players take them.
AVColorSpace MatrixOf(AVColorSpace matrix, int height) {
    if (matrix != AVCOL_SPC_UNSPECIFIED) return matrix;
    return height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

// The damaged frames and rejected packets noted one by one; the rest are
// counted at the end.
constexpr int64_t kDamageNotes = 5;

}  // namespace

int64_t VideoFormat::DurationOf(const AVFrame& frame) const {
    // Without a duration of its own a frame lasts one frame period: at 25 frames a second in a
    // 1/90000 time base, 3600 ticks. With no frame rate either, the zero or negative duration is
    // returned as it is.
    if (frame.pkt_duration <= 0 && frame_rate.num > 0)
        return av_rescale_q(1, av_inv_q(frame_rate), time_base);
    return frame.pkt_duration;
}

bool Damaged(const AVFrame& frame) {
    return frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT);
}

MediaReader::MediaReader(const std::string& path, std::string described,
                         const ReaderOptions& options)
    : described_(std::move(described)),
      packet_(NewPacket()),
      frame_(NewFrame()),
      notify_(options.notify),
      scale_changes_(options.scale_changes) {
    AVFormatContext* opened = nullptr;
    const int opening = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    // Only data that no demuxer recognises is Refused; other failures to open, such as a missing
    // file, are plain MediaErrors.
    if (opening == AVERROR_INVALIDDATA)
        throw Refused(described_ +
                      " is neither YUV4MPEG2 nor a media file FFmpeg's libraries "
                      "read");
    Check(opening, "cannot open " + described_);
    // Owned only from here: on failure avformat_open_input frees the context itself.
    input_.reset(opened);
    Check(avformat_find_stream_info(input_.get(), nullptr), "cannot read " + described_);
    // Has to exist before ChooseCopied, which asks whether it is active, and before the first
    // Decode, so that it sees the packets from the start.
    if (options.repair_timestamps) timeline_.emplace(*input_);

    if (options.video_stream) {
        const int index = *options.video_stream;
        if (index < 0 || unsigned(index) >= input_->nb_streams)
            throw Refused(described_ + " has no stream #" + std::to_string(index) + " (it has " +
                          std::to_string(input_->nb_streams) + ")");
        const AVMediaType type = input_->streams[index]->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO)
            throw Refused("stream #" + std::to_string(index) + " of " + described_ + " is " +
                          MediaTypeName(type) + ", not video");
        video_index_ = index;
    } else {
        // Takes the first video stream that is not an attached picture such as cover art. A stream
        // named by the options may be one, as only its type is checked above.
        for (unsigned i = 0; i < input_->nb_streams && video_index_ < 0; ++i) {
            const AVStream* stream = input_->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                video_index_ = int(i);
        }
        if (video_index_ < 0) throw Refused(described_ + " has no video stream");
    }
    // Both calls need video_index_, and both must come before the first Decode, which reads with
    // the decoder and the discard settings they leave.
    OpenDecoder(options);
    ChooseCopied(options);

    // The frames before the first one read are decoded and dropped
    // unchecked (a part may start past a change of size); the first read
    // says what the stream really holds, or, where the stream ends before
    // it, the last.
    const AVFrame* first = Decode();
    FramePtr last = NewFrame();
    // Times count on the video's own clock, from its first frame.
    const AVRational time_base = video_stream().time_base;
    // Seconds become ticks counted from the first frame: with that frame at 9000 in a 1/90000 time
    // base, 2.5 s is 225000 ticks on, so 234000.
    const auto on_clock = [&](double seconds) {
        const int64_t origin = first && first->pts != AV_NOPTS_VALUE ? first->pts : 0;
        return origin +
               av_rescale_q(std::llround(seconds * AV_TIME_BASE), kMicroseconds, time_base);
    };
    // Both limits are worked out before the loop below, since the origin is read through `first`,
    // which the loop moves on.
    const int64_t start_pts = options.start_seconds ? on_clock(*options.start_seconds) : 0;
    if (options.end_seconds) end_pts_ = on_clock(*options.end_seconds);
    // A frame is dropped while either limit holds: `first` 10 drops frames 0 to 9, and a start
    // time may drop more. A frame without a timestamp cannot be placed in time, so only the count
    // can drop it.
    const auto before_start = [&](const AVFrame& frame) {
        return skipped_ < options.first ||
               (options.start_seconds && frame.pts != AV_NOPTS_VALUE && frame.pts < start_pts);
    };
    while (first && before_start(*first)) {
        ++skipped_;
        // Decode reuses frame_, so the newest dropped frame is moved out of it, in case it proves
        // to be the stream's last and has to be described.
        av_frame_unref(last.get());
        av_frame_move_ref(last.get(), frame_.get());
        first = Decode();
    }
    // With nothing decoded, the rejected packets are the likelier news, so their count and the
    // first cause go into the message; a stream without any failure gets the plain one below.
    if (!first && skipped_ == 0 && rejected_ > 0)
        throw MediaError(
            described_ + " has no video frame that decodes: " + std::to_string(rejected_) +
            " packet" + (rejected_ == 1 ? "" : "s") + " failed (" + first_rejection_ + ")");
    if (!first && skipped_ == 0) throw MediaError(described_ + " has no video frames");
    // Starting past the end is no error once some frame was decoded: `first` 10 on a stream of 4
    // frames leaves skipped_ at 4, describes the fourth, and the first Next gives null.
    first_pending_ = first != nullptr;
    first_number_ = skipped_;
    Describe(first ? *first : *last, options);
}

void MediaReader::OpenDecoder(const ReaderOptions& options) {
    const AVStream& stream = video_stream();
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        throw MediaError("cannot decode the video of " + described_ + ": this libavcodec has no " +
                         avcodec_get_name(stream.codecpar->codec_id) + " decoder");
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw MediaError("out of memory for the decoder of " + described_);
    Check(avcodec_parameters_to_context(decoder_.get(), stream.codecpar),
          "cannot decode the video of " + described_);
    // The codec parameters carry no time base, so the decoder is told here the unit of its
    // packets' timestamps.
    decoder_->pkt_timebase = stream.time_base;
    // Threads must be set before avcodec_open2. With frame threads the decoder holds several
    // packets before it gives a frame, which is why an error in Decode may belong to an earlier
    // packet.
    decoder_->thread_count = options.threads;
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    Check(avcodec_open2(decoder_.get(), codec, nullptr),
          "cannot open the " + std::string(codec->name) + " decoder for " + described_);
}

void MediaReader::ChooseCopied(const ReaderOptions& options) {
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        const AVMediaType type = input_->streams[i]->codecpar->codec_type;
        const bool copy = (type == AVMEDIA_TYPE_AUDIO && options.copy_audio) ||
                          (type == AVMEDIA_TYPE_SUBTITLE && options.copy_subtitles) ||
                          (type == AVMEDIA_TYPE_DATA && options.copy_data);
        if (copy) copied_.push_back(int(i));
        // Attachments go to a list of their own, apart from the streams whose packets are copied,
        // yet follow the same option as data streams.
        if (type == AVMEDIA_TYPE_ATTACHMENT && options.copy_data) attached_.push_back(int(i));
        // This reading decodes the video alone; where the timestamps may
        // jump, the rest are read too, so that they move the video's as they
        // move those of the copied streams' own reading.
        if (i != unsigned(video_index_) && !(timeline_ && timeline_->active()))
            input_->streams[i]->discard = AVDISCARD_ALL;
    }
}

// Size, pixel format and colour come from the decoded frame, timing and aspect from the container
// and stream. Next compares each later frame with what is set here.
void MediaReader::Describe(const AVFrame& first, const ReaderOptions& options) {
    const AVStream& stream = video_stream();
    const AVPixelFormat decoded = AVPixelFormat(first.format);
    video_.width = first.width;
    video_.height = first.height;
    video_.decoded = decoded;
    video_.filtered = options.pix_fmt.value_or(decoded);
    video_.time_base = stream.time_base;
    video_.first_pts = first.pts;
    video_.frame_rate = av_guess_frame_rate(input_.get(), input_->streams[video_index_], nullptr);
    video_.sample_aspect =
        av_guess_sample_aspect_ratio(input_.get(), input_->streams[video_index_], nullptr);
    video_.field_order = stream.codecpar->field_order;
    const Fields fields = FieldsOf(*stream.codecpar, first);
    video_.interlaced = fields.interlaced;
    video_.top_field_first = !fields.interlaced || fields.top_field_first;
    video_.field_order_stated = fields.stated;
    video_.range = first.color_range;
    video_.primaries = first.color_primaries;
    video_.transfer = first.color_trc;
    video_.matrix = first.colorspace;
    video_.chroma_location = first.chroma_location;
    // Ten seconds at 25 frames a second give 250. The stream's own duration is preferred, then the
    // file's, in microseconds; an unknown duration is negative and fails both tests. The estimate
    // covers the whole stream, with no allowance for frames skipped or an end time.
    if (stream.duration > 0 && video_.frame_rate.num > 0)
        video_.expected_frames =
            av_rescale_q(stream.duration, stream.time_base, av_inv_q(video_.frame_rate));
    else if (input_->duration > 0 && video_.frame_rate.num > 0)
        video_.expected_frames =
            av_rescale_q(input_->duration, kMicroseconds, av_inv_q(video_.frame_rate));

    const std::string stream_name = "the video (stream #" + std::to_string(video_index_) + ") of " +
                                    described_ + " is " + FormatName(decoded) + " (" +
                                    FormatSummary(decoded) + ")";
    const std::optional<Layout> layout = LayoutOf(video_.filtered);
    // Two different refusals: a decoded format the filter does not take, for which a conversion is
    // suggested, and a format asked for that it does not take either.
    if (!options.pix_fmt && !layout) {
        const std::string to = FormatName(ConversionFor(decoded));
        throw Refused(stream_name + ", which kestrova does not filter as it is; --pix-fmt " + to +
                      " converts it (field by field when interlaced), requantising the video");
    }
    if (!layout)
        throw Refused("--pix-fmt " + FormatName(video_.filtered) +
                      " is not a format kestrova filters; give yuv420p, yuv422p, yuv411p, "
                      "yuyv422, uyvy422, or yuv420p or yuv422p of 9 to 16 bits (yuv422p10le)");
    video_.layout = *layout;
    video_.depth = DepthOf(video_.filtered);
    if (video_.filtered != decoded) {
        // RGB samples name no YUV matrix, so one is chosen by height, with limited range, for the
        // YUV they become. This has to precede the scaler, which is built from both values, and it
        // also makes the description match the converted frames.
        if (IsRgb(decoded) &&
            (video_.matrix == AVCOL_SPC_RGB || video_.matrix == AVCOL_SPC_UNSPECIFIED)) {
            video_.matrix = video_.height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            video_.range = AVCOL_RANGE_MPEG;
        }
        scaler_.emplace(video_.width, video_.height, decoded, video_.filtered, video_.interlaced,
                        video_.matrix, video_.range == AVCOL_RANGE_JPEG);
    }
}

// Gives null at the end, and again on further calls until Seek, because ended_ stays set.
const AVFrame* MediaReader::Next() {
    const AVFrame* frame = nullptr;
    if (first_pending_) {
        first_pending_ = false;
        frame = frame_.get();
    } else {
        frame = Decode();
    }
    if (!frame) return nullptr;
    // Past --end's time: the end of what is read.
    if (end_pts_ && frame->pts != AV_NOPTS_VALUE && frame->pts >= *end_pts_) {
        ended_ = true;
        return nullptr;
    }
    // Compared with the decoded format, not the filtered one: the conversion comes after this
    // test, and scaler_ accepts just the size and format it was built for.
    if (frame->width == video_.width && frame->height == video_.height &&
        frame->format == video_.decoded)
        return scaler_ ? &scaler_->Convert(*frame) : frame;
    return &Changed(*frame);
}

const AVFrame& MediaReader::Changed(const AVFrame& frame) {
    // Decode has already counted this frame: when it is the seventh, decoded_ is 7 and its number
    // is 6.
    const int64_t at = decoded_ - 1;
    const std::string size = std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                             " " + FormatName(AVPixelFormat(frame.format));
    const std::string first_size = std::to_string(video_.width) + "x" +
                                   std::to_string(video_.height) + " " +
                                   FormatName(video_.filtered);
    if (scale_changes_) {
        // One scaler for each size and format met, as ffmpeg's graph is
        // made again for each.
        const auto same = [&](const ChangeScaler& s) {
            return s.width == frame.width && s.height == frame.height && s.format == frame.format;
        };
        // A video that switches back and forth between sizes finds its earlier scaler again, so
        // each size and format is built, and noted, once.
        auto scaler = std::find_if(change_scalers_.begin(), change_scalers_.end(), same);
        if (scaler == change_scalers_.end()) {
            change_scalers_.push_back(
                {frame.width, frame.height, frame.format,
                 std::make_unique<Scaler>(frame.width, frame.height, AVPixelFormat(frame.format),
                                          MatrixOf(frame.colorspace, frame.height), video_.width,
                                          video_.height, video_.filtered,
                                          MatrixOf(video_.matrix, video_.height), video_.interlaced,
                                          video_.range == AVCOL_RANGE_JPEG)});
            // push_back may have moved the list, which leaves the iterator from the search
            // invalid. The scalers themselves stay in place behind their unique_ptr.
            scaler = change_scalers_.end() - 1;
            if (notify_)
                notify_("the frames of " + described_ + " from " + std::to_string(at) + " are " +
                        size + ": they are scaled to " + first_size +
                        (scaler->scaler->by_field() ? " field by field" : "") +
                        " (resampled), as --on-change scale asks");
        }
        return scaler->scaler->Convert(frame);
    }
    // The parts of one size each go through; the options that cut them.
    const std::string from =
        first_number_ > 0 ? "--start " + std::to_string(first_number_) + " " : "";
    // The advice keeps the start already in use: with a start at 100 and a change at frame 250 it
    // names "--start 100 --end 249" for the part before and "--start 250" for the rest.
    throw Refused("the video of " + described_ + " changes at frame " + std::to_string(at) +
                  " from " + std::to_string(video_.width) + "x" + std::to_string(video_.height) +
                  " " + FormatName(video_.decoded) + " to " + std::to_string(frame.width) + "x" +
                  std::to_string(frame.height) + " " + FormatName(AVPixelFormat(frame.format)) +
                  ", and kestrova filters one size and format a run: " + from + "--end " +
                  std::to_string(at - 1) + " writes the frames before it, --start " +
                  std::to_string(at) + " those from it, and --on-change scale scales them to " +
                  first_size);
}

void MediaReader::Rejected(int error) {
    // Running out of memory is not the packet's doing, so it ends the run; Check throws for this
    // negative code.
    if (error == AVERROR(ENOMEM)) Check(error, "cannot decode " + described_);
    const std::string why = AvErrorText(error);
    // Counted even when nobody is notified, and the first cause is kept, as the constructor's
    // message needs both.
    if (rejected_++ == 0) first_rejection_ = why;
    // The first five are told, and the fifth says that later ones are merely counted.
    if (!notify_ || rejected_ > kDamageNotes) return;
    notify_("a packet of " + described_ +
            (decoded_ > 0 ? " after frame " + std::to_string(decoded_ - 1) : std::string()) +
            " does not decode (" + why + "): it is left out" +
            (rejected_ == kDamageNotes ? "; the closing line counts any more" : ""));
}

void MediaReader::NoteSegment(const Timeline::Segment& segment) {
    if (!notify_) return;
    char times[160];
    std::snprintf(times, sizeof times, "stream #%d reads %.3f s after %.3f s", segment.stream,
                  segment.read_at, segment.after);
    char moved[64];
    std::snprintf(moved, sizeof moved, "%.3f s", segment.moved);
    // A packet read at 2.000 s after one at 600.000 s is a jump "back"; the other direction is
    // "ahead".
    notify_("the timestamps of " + described_ + " jump " +
            (segment.read_at < segment.after ? "back" : "ahead") +
            (decoded_ > 0 ? " after frame " + std::to_string(decoded_ - 1) : std::string()) + " (" +
            times + "), as where two captures were joined: the rest goes on after the " +
            "last time read, every stream moved by " + moved);
}

// Lands on a keyframe at or before `timestamp`, so the caller decodes on to the frame it wants.
// The counts of decoded, damaged and rejected frames run on across seeks, and the end time stays
// in force.
void MediaReader::Seek(int64_t timestamp) {
    Check(av_seek_frame(input_.get(), video_index_, timestamp, AVSEEK_FLAG_BACKWARD),
          "cannot seek in " + described_);
    // The decoder still holds frames from the old place, and after a drain it would take no more
    // packets until flushed.
    avcodec_flush_buffers(decoder_.get());
    // A first frame not yet given out belongs to the old place, as does next_pts_, which would
    // otherwise time a frame without a timestamp from there.
    first_pending_ = false;
    flushed_ = false;
    ended_ = false;
    next_pts_ = AV_NOPTS_VALUE;
}

// Asks the decoder for a frame first and feeds it a packet only when it has none ready, as one
// packet may yield several frames or none. The frame returned is frame_, overwritten by the next
// call.
const AVFrame* MediaReader::Decode() {
    if (ended_) return nullptr;
    // A decoder reports each error once; one that repeats it without end is
    // not taken for damage.
    constexpr int kMaxErrorsInARow = 64;
    for (int errors = 0;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == 0) {
            // The count comes before the test of notify_, so damage is counted when no one listens
            // too.
            if (Damaged(*frame_) && ++damaged_ <= kDamageNotes && notify_)
                notify_("frame " + std::to_string(decoded_) + " of " + described_ +
                        " is damaged: the decoder concealed the damage" +
                        (damaged_ == kDamageNotes ? "; the closing line counts any more" : ""));
            ++decoded_;
            // A frame without a timestamp follows the one before it.
            if (frame_->best_effort_timestamp == AV_NOPTS_VALUE)
                frame_->best_effort_timestamp = next_pts_;
            // The decoder's best estimate replaces the packet's timestamp, so the rest of the
            // reader looks at pts alone.
            frame_->pts = frame_->best_effort_timestamp;
            // In a 1/90000 time base, a frame at 7200 that lasts 3600 makes 10800 the time of a
            // following frame that has none.
            if (frame_->pts != AV_NOPTS_VALUE) next_pts_ = frame_->pts + video_.DurationOf(*frame_);
            return frame_.get();
        }
        if (received == AVERROR_EOF) {
            ended_ = true;
            return nullptr;
        }
        // An error is the packet's (or, with frame threads, an earlier
        // one's): the decoder goes on with the next, as ffmpeg's does.
        if (received != AVERROR(EAGAIN)) {
            // `errors` goes back to zero whenever the decoder asks for input, so it takes 64
            // errors without a packet in between to throw; scattered damage never adds up to that.
            if (++errors == kMaxErrorsInARow)
                Check(received,
                      "cannot decode frame " + std::to_string(decoded_) + " of " + described_);
            Rejected(received);
            continue;
        }
        errors = 0;
        if (flushed_) {  // drained, yet no end: nothing more will come
            ended_ = true;
            return nullptr;
        }
        const int read = av_read_frame(input_.get(), packet_.get());
        if (read == AVERROR_EOF) {
            // A null packet starts the drain: the loop goes on receiving the frames the decoder
            // held back, until it reports the end.
            flushed_ = true;
            const int drained = avcodec_send_packet(decoder_.get(), nullptr);
            if (drained < 0 && drained != AVERROR_EOF) Rejected(drained);
            continue;
        }
        Check(read, "cannot read " + described_);
        // Placed before the packets of other streams are dropped, so that a jump seen in any
        // stream read moves the video as well.
        if (timeline_)
            if (const std::optional<Timeline::Segment> segment = timeline_->Place(*packet_))
                NoteSegment(*segment);
        if (packet_->stream_index != video_index_) {
            av_packet_unref(packet_.get());
            continue;
        }
        // The decoder has just asked for input, so it has room for this packet. It keeps its own
        // reference to the data, which lets the packet be emptied at once; if it rejects the
        // packet, the loop goes on with the next.
        const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0) Rejected(sent);
    }
}

}  // namespace media

#include "media/media_reader.h"

#include <utility>

#include "media/media_error.h"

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
    const int depth = descriptor ? descriptor->comp[0].depth : 8;
    return PlanarFormatAt(is_420 ? Layout::kPlanar420 : Layout::kPlanar422,
                          depth > 16 ? 16 : depth);
}

bool IsRgb(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

}  // namespace

MediaReader::MediaReader(const std::string& path, std::string described,
                         const ReaderOptions& options)
    : described_(std::move(described)), packet_(NewPacket()), frame_(NewFrame()) {
    AVFormatContext* opened = nullptr;
    const int opening = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    if (opening == AVERROR_INVALIDDATA)
        throw Refused(described_ +
                      " is neither YUV4MPEG2 nor a media file FFmpeg's libraries "
                      "read");
    Check(opening, "cannot open " + described_);
    input_.reset(opened);
    Check(avformat_find_stream_info(input_.get(), nullptr), "cannot read " + described_);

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
        for (unsigned i = 0; i < input_->nb_streams && video_index_ < 0; ++i) {
            const AVStream* stream = input_->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                video_index_ = int(i);
        }
        if (video_index_ < 0) throw Refused(described_ + " has no video stream");
    }
    OpenDecoder(options);
    ChooseCopied(options);

    // The first frame says what the stream really holds.
    const AVFrame* first = Decode();
    if (!first) throw MediaError(described_ + " has no video frames");
    first_pending_ = true;
    Describe(*first, options);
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
    decoder_->pkt_timebase = stream.time_base;
    decoder_->thread_count = options.threads;
    decoder_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    Check(avcodec_open2(decoder_.get(), codec, nullptr),
          "cannot open the " + std::string(codec->name) + " decoder for " + described_);
}

void MediaReader::ChooseCopied(const ReaderOptions& options) {
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        const AVMediaType type = input_->streams[i]->codecpar->codec_type;
        const bool copy =
            (type == AVMEDIA_TYPE_AUDIO && options.copy_audio) ||
            (type == AVMEDIA_TYPE_SUBTITLE && options.copy_subtitles) ||
            ((type == AVMEDIA_TYPE_DATA || type == AVMEDIA_TYPE_ATTACHMENT) && options.copy_data);
        if (copy) copied_.push_back(int(i));
        // This reading decodes the video alone.
        if (i != unsigned(video_index_)) input_->streams[i]->discard = AVDISCARD_ALL;
    }
}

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
    switch (video_.field_order) {
        case AV_FIELD_PROGRESSIVE:
            video_.interlaced = false;
            break;
        case AV_FIELD_TT:
        case AV_FIELD_TB:
            video_.top_field_first = true;
            break;
        case AV_FIELD_BB:
        case AV_FIELD_BT:
            video_.top_field_first = false;
            break;
        default:  // the first frame says
            video_.interlaced = first.interlaced_frame;
            video_.top_field_first = !first.interlaced_frame || first.top_field_first;
            break;
    }
    video_.range = first.color_range;
    video_.primaries = first.color_primaries;
    video_.transfer = first.color_trc;
    video_.matrix = first.colorspace;
    video_.chroma_location = first.chroma_location;
    if (stream.duration > 0 && video_.frame_rate.num > 0)
        video_.expected_frames =
            av_rescale_q(stream.duration, stream.time_base, av_inv_q(video_.frame_rate));
    else if (input_->duration > 0 && video_.frame_rate.num > 0)
        video_.expected_frames = av_rescale_q(input_->duration, AVRational{1, AV_TIME_BASE},
                                              av_inv_q(video_.frame_rate));

    const std::string stream_name = "the video (stream #" + std::to_string(video_index_) + ") of " +
                                    described_ + " is " + FormatName(decoded) + " (" +
                                    FormatSummary(decoded) + ")";
    const std::optional<Layout> layout = LayoutOf(video_.filtered);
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
        if (IsRgb(decoded) &&
            (video_.matrix == AVCOL_SPC_RGB || video_.matrix == AVCOL_SPC_UNSPECIFIED)) {
            video_.matrix = video_.height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
            video_.range = AVCOL_RANGE_MPEG;
        }
        scaler_.emplace(video_.width, video_.height, decoded, video_.filtered, video_.interlaced,
                        video_.matrix, video_.range == AVCOL_RANGE_JPEG);
    }
}

const AVFrame* MediaReader::Next() {
    const AVFrame* frame = nullptr;
    if (first_pending_) {
        first_pending_ = false;
        frame = frame_.get();
    } else {
        frame = Decode();
    }
    if (!frame) return nullptr;
    const AVFrame& checked = Checked(*frame);
    return scaler_ ? &scaler_->Convert(checked) : &checked;
}

void MediaReader::Seek(int64_t timestamp) {
    Check(av_seek_frame(input_.get(), video_index_, timestamp, AVSEEK_FLAG_BACKWARD),
          "cannot seek in " + described_);
    avcodec_flush_buffers(decoder_.get());
    first_pending_ = false;
    flushed_ = false;
    ended_ = false;
    next_pts_ = AV_NOPTS_VALUE;
}

const AVFrame& MediaReader::Checked(const AVFrame& frame) {
    if (frame.width != video_.width || frame.height != video_.height ||
        frame.format != video_.decoded)
        throw MediaError("the video of " + described_ + " changes at frame " +
                         std::to_string(decoded_ - 1) + " from " + std::to_string(video_.width) +
                         "x" + std::to_string(video_.height) + " " + FormatName(video_.decoded) +
                         " to " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                         " " + FormatName(AVPixelFormat(frame.format)) +
                         "; kestrova filters one size and format a run");
    return frame;
}

const AVFrame* MediaReader::Decode() {
    if (ended_) return nullptr;
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == 0) {
            ++decoded_;
            // A frame without a timestamp follows the one before it.
            if (frame_->best_effort_timestamp == AV_NOPTS_VALUE)
                frame_->best_effort_timestamp = next_pts_;
            frame_->pts = frame_->best_effort_timestamp;
            if (frame_->pts != AV_NOPTS_VALUE) {
                int64_t duration = frame_->pkt_duration;
                if (duration <= 0 && video_.frame_rate.num > 0)
                    duration = av_rescale_q(1, av_inv_q(video_.frame_rate), video_.time_base);
                next_pts_ = frame_->pts + duration;
            }
            return frame_.get();
        }
        if (received == AVERROR_EOF) {
            ended_ = true;
            return nullptr;
        }
        if (received != AVERROR(EAGAIN))
            Check(received,
                  "cannot decode frame " + std::to_string(decoded_) + " of " + described_);
        if (flushed_) {  // drained, yet no end: nothing more will come
            ended_ = true;
            return nullptr;
        }
        const int read = av_read_frame(input_.get(), packet_.get());
        if (read == AVERROR_EOF) {
            flushed_ = true;
            Check(avcodec_send_packet(decoder_.get(), nullptr), "cannot decode " + described_);
            continue;
        }
        Check(read, "cannot read " + described_);
        if (packet_->stream_index != video_index_) {
            av_packet_unref(packet_.get());
            continue;
        }
        const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
        Check(sent, "cannot decode frame " + std::to_string(decoded_) + " of " + described_);
    }
}

}  // namespace media

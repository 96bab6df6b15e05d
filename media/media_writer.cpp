#include "media/media_writer.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "media/frame_bridge.h"
#include "media/media_error.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace media {

namespace {

bool Named(const AVOutputFormat* format, const char* name) {
    return std::strcmp(format->name, name) == 0;
}

// The encoder a container gets when none is asked for: H.264 where players
// expect it, FFV1 in the archive containers, else the container's own.
std::string DefaultEncoder(const AVOutputFormat* format) {
    for (const char* name : {"matroska", "mp4", "mov", "mpegts"})
        if (Named(format, name) && avcodec_find_encoder_by_name("libx264")) return "libx264";
    if (Named(format, "avi") || Named(format, "nut")) return "ffv1";
    if (Named(format, "mpeg") || Named(format, "vob") || Named(format, "dvd")) return "mpeg2video";
    const AVCodec* codec = avcodec_find_encoder(format->video_codec);
    return codec ? codec->name : "";
}

// The settings a user would keep, where the encoder's own defaults are not
// (libx264 without crf codes at 23; the MPEG encoders at a fixed low bit
// rate; FFV1's first version has no slices or checksums).
void SetDefaultQuality(const AVCodec* codec, AVCodecContext& context, Dictionary& options) {
    const bool rate_given = options.Find("b") || options.Find("crf") || options.Find("qp") ||
                            options.Find("q") || options.Find("qscale") ||
                            options.Find("global_quality");
    const std::string name = codec->name;
    if (name == "libx264" || name == "libx265") {
        if (!rate_given) av_dict_set(options.address(), "crf", "18", 0);
        // x265 logs through its own channel, not libav's: to errors alone.
        if (name == "libx265" && !options.Find("x265-params"))
            av_dict_set(options.address(), "x265-params", "log-level=error", 0);
    } else if (name == "ffv1") {
        if (!options.Find("level")) av_dict_set(options.address(), "level", "3", 0);
        if (!options.Find("slicecrc")) av_dict_set(options.address(), "slicecrc", "1", 0);
        if (!options.Find("g")) context.gop_size = 1;
    } else if (name == "mpeg2video" || name == "mpeg1video" || name == "mpeg4") {
        if (!rate_given) {
            context.flags |= AV_CODEC_FLAG_QSCALE;
            context.global_quality = 2 * FF_QP2LAMBDA;
        }
    }
}

bool Takes(const AVCodec* codec, AVPixelFormat format) {
    if (!codec->pix_fmts) return true;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

std::string FormatsOf(const AVCodec* codec) {
    std::string names;
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
        names += (names.empty() ? "" : ", ") + FormatName(*f);
    return names;
}

// The same samples in the form an encoder names without the full-range J.
AVPixelFormat WithoutJ(AVPixelFormat format) {
    if (format == AV_PIX_FMT_YUVJ420P) return AV_PIX_FMT_YUV420P;
    if (format == AV_PIX_FMT_YUVJ422P) return AV_PIX_FMT_YUV422P;
    return format;
}

const char* MediaTypeName(AVMediaType type) {
    const char* name = av_get_media_type_string(type);
    return name ? name : "unknown";
}

// What leaves a stream of that type out.
const char* LeaveOutOption(AVMediaType type) {
    if (type == AVMEDIA_TYPE_AUDIO) return "--no-audio";
    if (type == AVMEDIA_TYPE_SUBTITLE) return "--no-subtitles";
    return "--no-data";
}

// A container that holds `codec`, as the extension that picks it.
std::string ContainerFor(AVCodecID codec) {
    for (const char* extension : {"mkv", "nut", "mov"}) {
        const AVOutputFormat* format =
            av_guess_format(nullptr, (std::string("x.") + extension).c_str(), nullptr);
        if (format && avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1)
            return extension;
    }
    return "";
}

// Whether a container that keeps no codec table carries a copied audio or
// subtitle stream as itself. MPEG-TS writes any codec it has no stream type
// for as private data, which players and FFmpeg read back as unknown data,
// so the sound would be lost under a run that succeeds; the MPEG program
// streams refuse such audio only when their header is written, without
// saying which stream. Unknown (true) for the other containers and types.
bool CarriesAsItself(const AVFormatContext& output, AVMediaType type, AVCodecID codec) {
    const AVOutputFormat* format = output.oformat;
    // FFmpeg writes Blu-ray's variant for a name ending in .m2ts.
    const bool m2ts = output.url && av_match_ext(output.url, "m2ts");
    auto among = [codec](std::initializer_list<AVCodecID> codecs) {
        return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
    };
    if (Named(format, "mpegts")) {
        if (type == AVMEDIA_TYPE_AUDIO)
            return among({AV_CODEC_ID_MP2, AV_CODEC_ID_MP3, AV_CODEC_ID_AAC, AV_CODEC_ID_AAC_LATM,
                          AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3, AV_CODEC_ID_DTS, AV_CODEC_ID_OPUS,
                          AV_CODEC_ID_S302M}) ||
                   (m2ts && among({AV_CODEC_ID_TRUEHD, AV_CODEC_ID_PCM_BLURAY}));
        if (type == AVMEDIA_TYPE_SUBTITLE)
            return among({AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_DVB_TELETEXT,
                          AV_CODEC_ID_ARIB_CAPTION}) ||
                   (m2ts && codec == AV_CODEC_ID_HDMV_PGS_SUBTITLE);
        if (type == AVMEDIA_TYPE_VIDEO)
            return among({AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4,
                          AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_VC1, AV_CODEC_ID_DIRAC,
                          AV_CODEC_ID_CAVS, AV_CODEC_ID_AVS2, AV_CODEC_ID_AV1});
        return true;
    }
    for (const char* program : {"mpeg", "vob", "dvd", "svcd", "vcd"}) {
        if (!Named(format, program)) continue;
        if (type == AVMEDIA_TYPE_AUDIO)
            return among({AV_CODEC_ID_MP1, AV_CODEC_ID_MP2, AV_CODEC_ID_MP3, AV_CODEC_ID_PCM_DVD,
                          AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_AC3, AV_CODEC_ID_DTS});
        if (type == AVMEDIA_TYPE_SUBTITLE) return codec == AV_CODEC_ID_DVD_SUBTITLE;
    }
    return true;
}

std::string ContainerName(const AVOutputFormat* format) {
    return format->long_name ? format->long_name : format->name;
}

// The QuickTime family, which writes its chapters with the index at the end.
bool IsMov(const AVOutputFormat* format) {
    for (const char* name : {"mov", "mp4", "ipod", "ismv", "3gp", "3g2", "psp"})
        if (Named(format, name)) return true;
    return false;
}

}  // namespace

MediaWriter::MediaWriter(const std::string& path, std::string described, const MediaReader& source,
                         const WriterOptions& options)
    : described_(std::move(described)),
      source_described_(source.described()),
      frame_(NewFrame()),
      packet_(NewPacket()),
      bridge_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)),
      part_(options.part) {
    AVFormatContext* made = nullptr;
    avformat_alloc_output_context2(&made, nullptr, nullptr, path.c_str());
    if (!made)
        throw Refused("cannot tell the container of " + described_ +
                      " from its name: end it in .mkv, .mp4, .mov, .ts, .avi, .nut or .y4m");
    output_.reset(made);
    output_index_.assign(source.input().nb_streams, -1);
    AddVideo(source, options);
    AddCopied(source);
    CopyMetadata(source);
    // AVI has no start times: its streams start together, so they are moved
    // to start at 0 together, keeping the offsets between them.
    if (Named(output_->oformat, "avi")) output_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
}

MediaWriter::~MediaWriter() {
    if (waiting_chapters_) output_->nb_chapters = *waiting_chapters_;
}

const char* MediaWriter::encoder_name() const {
    return encoder_->codec->name;
}

void MediaWriter::AddVideo(const MediaReader& source, const WriterOptions& options) {
    const VideoFormat& video = source.video();
    std::string name = options.codec.empty() ? DefaultEncoder(output_->oformat) : options.codec;
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
        throw Refused(options.codec.empty()
                          ? "this libavcodec has no video encoder for " + described_ +
                                ": give one with --codec"
                          : "--codec " + name + " is not a video encoder of this libavcodec");
    const std::string container = ContainerName(output_->oformat);
    if (avformat_query_codec(output_->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0 ||
        !CarriesAsItself(*output_, AVMEDIA_TYPE_VIDEO, codec->id)) {
        const std::string holder = ContainerFor(codec->id);
        throw Refused("the " + name + " encoder's video cannot go into " + described_ + " (" +
                      container + ")" +
                      (holder.empty() ? "" : ": write ." + holder + ", which holds it,") +
                      " or give another --codec");
    }

    // The filtered samples as they are where the encoder takes them; packed
    // 4:2:2 and 4:1:1 as planar 4:2:2 (every sample exact) where it does not.
    // Deeper video the container's default encoder does not take goes to
    // one that takes it, at its depth, rather than lose bits unasked.
    const AVPixelFormat filtered = WithoutJ(video.filtered);
    AVPixelFormat format = filtered;
    if (!Takes(codec, format) && options.codec.empty() && video.depth > 8) {
        for (const char* other : {"libx265", "ffv1", "prores_ks"}) {
            const AVCodec* candidate = avcodec_find_encoder_by_name(other);
            if (!candidate || !Takes(candidate, format) ||
                avformat_query_codec(output_->oformat, candidate->id, FF_COMPLIANCE_NORMAL) == 0 ||
                !CarriesAsItself(*output_, AVMEDIA_TYPE_VIDEO, candidate->id))
                continue;
            notes_.push_back("the " + name + " encoder does not take " + FormatName(format) +
                             ": the video is encoded with " + other + ", which does, at its depth");
            codec = candidate;
            name = other;
            break;
        }
    }
    if (!Takes(codec, format) && video.layout != Layout::kPlanar420 && video.depth == 8 &&
        Takes(codec, AV_PIX_FMT_YUV422P)) {
        format = AV_PIX_FMT_YUV422P;
        notes_.push_back("the " + name + " encoder does not take " + FormatName(filtered) +
                         ": the video is written as yuv422p" +
                         (video.layout == Layout::kPlanar411 ? ", each chroma sample repeated"
                                                             : ", every sample as it is"));
    }
    if (!Takes(codec, format))
        throw Refused("the " + name + " encoder does not take " + FormatName(filtered) +
                      " video (it takes " + FormatsOf(codec) +
                      "): give --pix-fmt with one of those, or another --codec (ffv1 takes "
                      "every format kestrova filters" +
                      (video.depth > 8 ? ", and .mkv, .nut and .avi hold it" : "") + ")");
    layout_ = *LayoutOf(format);

    encoder_.reset(avcodec_alloc_context3(codec));
    if (!encoder_) throw MediaError("out of memory for the " + name + " encoder");
    AVCodecContext& context = *encoder_;
    context.width = video.width;
    context.height = video.height;
    context.pix_fmt = format;
    // MPEG-1 and MPEG-2 count time in frames; the others keep the source's
    // time base, and so each frame's timestamp as it was.
    const bool counts_frames = name == "mpeg1video" || name == "mpeg2video";
    if (counts_frames && video.frame_rate.num <= 0)
        throw Refused("the " + name + " encoder needs a frame rate, and " + source.described() +
                      " does not say one: give another --codec");
    context.time_base = counts_frames ? av_inv_q(video.frame_rate) : video.time_base;
    source_time_base_ = video.time_base;
    context.framerate = video.frame_rate;
    context.sample_aspect_ratio = video.sample_aspect;
    context.color_range = video.filtered != filtered ? AVCOL_RANGE_JPEG : video.range;
    context.color_primaries = video.primaries;
    context.color_trc = video.transfer;
    context.colorspace = video.matrix;
    context.chroma_sample_location = video.chroma_location;
    context.thread_count = options.threads;
    if (video.interlaced) {
        context.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        context.field_order =
            video.field_order != AV_FIELD_UNKNOWN && video.field_order != AV_FIELD_PROGRESSIVE
                ? video.field_order
                : (video.top_field_first ? AV_FIELD_TT : AV_FIELD_BB);
    } else {
        context.field_order = AV_FIELD_PROGRESSIVE;
    }
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    Dictionary settings;
    for (const auto& [key, value] : options.codec_options)
        Check(av_dict_set(settings.address(), key.c_str(), value.c_str(), 0),
              "--codec-opt " + key + "=" + value);
    SetDefaultQuality(codec, context, settings);
    Check(avcodec_open2(&context, codec, settings.address()),
          "cannot open the " + name + " encoder for " + described_);
    if (const AVDictionaryEntry* unused =
            av_dict_get(settings.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
        throw Refused("--codec-opt " + std::string(unused->key) + ": the " + name +
                      " encoder has no such option");

    video_ = avformat_new_stream(output_.get(), nullptr);
    if (!video_) throw MediaError("out of memory for the video of " + described_);
    Check(avcodec_parameters_from_context(video_->codecpar, &context),
          "cannot write the video of " + described_);
    // The encoder's buffer and rates (CPB properties), which the MPEG program
    // streams size their multiplex by, as ffmpeg gives them: without them the
    // mux rate is the nominal bit rate, under what a constant quantiser makes,
    // and libavformat reports buffer underflows.
    for (int i = 0; i < context.nb_coded_side_data; ++i) {
        const AVPacketSideData& data = context.coded_side_data[i];
        uint8_t* copy = av_stream_new_side_data(video_, data.type, data.size);
        if (!copy) throw MediaError("out of memory for the video of " + described_);
        std::memcpy(copy, data.data, data.size);
    }
    video_->time_base = context.time_base;
    video_->avg_frame_rate = video.frame_rate;
    video_->sample_aspect_ratio = video.sample_aspect;
    video_->disposition = source.video_stream().disposition;
    av_dict_copy(&video_->metadata, source.video_stream().metadata, 0);
    // The source's encoder did not write this stream.
    av_dict_set(&video_->metadata, "encoder", nullptr, 0);
    output_index_[size_t(source.video_index())] = video_->index;
}

void MediaWriter::AddCopied(const MediaReader& source) {
    for (int index : source.copied()) {
        const AVStream* in = source.input().streams[index];
        const AVMediaType type = in->codecpar->codec_type;
        const AVCodecID codec = in->codecpar->codec_id;
        const int held = avformat_query_codec(output_->oformat, codec, FF_COMPLIANCE_NORMAL);
        if (held == 0 || (held < 0 && !CarriesAsItself(*output_, type, codec))) {
            const std::string holder = ContainerFor(codec);
            throw Refused(
                "stream #" + std::to_string(index) + " of " + source.described() + " (" +
                MediaTypeName(type) + ", " + avcodec_get_name(codec) + ") cannot go into " +
                described_ + " (" + ContainerName(output_->oformat) +
                "): " + (holder.empty() ? "" : "write ." + holder + ", which holds it, or ") +
                "leave it out with " + LeaveOutOption(type));
        }
        AVStream* out = avformat_new_stream(output_.get(), nullptr);
        if (!out) throw MediaError("out of memory for the streams of " + described_);
        Check(avcodec_parameters_copy(out->codecpar, in->codecpar),
              "cannot copy stream #" + std::to_string(index) + " into " + described_);
        // The container picks its own tag for the codec.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->disposition = in->disposition;
        av_dict_copy(&out->metadata, in->metadata, 0);
        output_index_[size_t(index)] = out->index;
    }
}

void MediaWriter::CopyMetadata(const MediaReader& source) {
    const AVFormatContext& input = source.input();
    av_dict_copy(&output_->metadata, input.metadata, 0);
    av_dict_set(&output_->metadata, "encoder", nullptr, 0);
    if (input.nb_chapters == 0) return;
    auto** chapters = static_cast<AVChapter**>(av_calloc(input.nb_chapters, sizeof(AVChapter*)));
    if (!chapters) throw MediaError("out of memory for the chapters of " + described_);
    output_->chapters = chapters;
    for (unsigned i = 0; i < input.nb_chapters; ++i) {
        const AVChapter& from = *input.chapters[i];
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter) throw MediaError("out of memory for the chapters of " + described_);
        chapter->id = from.id;
        chapter->time_base = from.time_base;
        chapter->start = from.start;
        chapter->end = from.end;
        output_->chapters[output_->nb_chapters++] = chapter;
        av_dict_copy(&chapter->metadata, from.metadata, 0);
    }
}

void MediaWriter::Start(FdIo& io) {
    io_ = &io;
    output_->pb = io.context();
    if (part_ && output_->nb_chapters > 0) {
        const bool matroska =
            Named(output_->oformat, "matroska") || Named(output_->oformat, "webm");
        if ((matroska && io.context()->seekable) || IsMov(output_->oformat)) {
            waiting_chapters_ = output_->nb_chapters;
            output_->nb_chapters = 0;
        } else {
            notes_.push_back(ContainerName(output_->oformat) +
                             (matroska ? " written to a pipe or a device" : "") +
                             " writes its chapters before the frames: the chapters of " +
                             source_described_ +
                             " are written whole, not cut to the part (a .mkv or .mp4 file "
                             "cuts them)");
        }
    }
    Dictionary settings;
    // MPEG-TS keeps the source's timestamps instead of adding its own delay.
    if (Named(output_->oformat, "mpegts")) av_dict_set(settings.address(), "mpegts_copyts", "1", 0);
    const int written = avformat_write_header(output_.get(), settings.address());
    if (written < 0) WriteFailed(written);
    started_ = true;
}

void MediaWriter::WriteVideo(const AVFrame& props, const convert::PlanarFormat& format,
                             const convert::ConstPlanes& planes) {
    // The encoder may still hold the last frame's buffers: a new one then.
    if (!frame_->buf[0] || !av_frame_is_writable(frame_.get())) {
        av_frame_unref(frame_.get());
        frame_->format = encoder_->pix_fmt;
        frame_->width = encoder_->width;
        frame_->height = encoder_->height;
        Check(av_frame_get_buffer(frame_.get(), 0), "cannot make a frame for " + described_);
    }
    bridge_.FromPlanes(format, planes, layout_, *frame_);
    Check(av_frame_copy_props(frame_.get(), &props), "cannot encode a frame for " + described_);
    if (frame_->pts != AV_NOPTS_VALUE)
        frame_->pts = av_rescale_q(frame_->pts, source_time_base_, encoder_->time_base);
    // The encoder's own tags, not a converted source's.
    frame_->color_range = encoder_->color_range;
    frame_->pict_type = AV_PICTURE_TYPE_NONE;
    Encode(frame_.get());
}

void MediaWriter::Encode(const AVFrame* frame) {
    const int sent = avcodec_send_frame(encoder_.get(), frame);
    Check(sent, "the " + std::string(encoder_name()) + " encoder failed");
    for (;;) {
        const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        Check(received, "the " + std::string(encoder_name()) + " encoder failed");
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, video_->time_base);
        packet_->stream_index = video_->index;
        const int written = av_interleaved_write_frame(output_.get(), packet_.get());
        if (written < 0) WriteFailed(written);
    }
}

void MediaWriter::WriteCopied(AVPacket& packet) {
    const int index = output_index_[size_t(packet.stream_index)];
    if (index < 0) {
        av_packet_unref(&packet);
        return;
    }
    av_packet_rescale_ts(&packet, packet.time_base, output_->streams[index]->time_base);
    packet.stream_index = index;
    packet.pos = -1;
    const int written = av_interleaved_write_frame(output_.get(), &packet);
    if (written < 0) WriteFailed(written);
}

void MediaWriter::CutChapters(const StreamCut& span) {
    if (!waiting_chapters_) return;
    unsigned kept = 0;
    for (unsigned i = 0; i < *waiting_chapters_; ++i) {
        AVChapter* chapter = output_->chapters[i];
        if (span.Cut(*chapter)) {
            output_->chapters[kept++] = chapter;
        } else {
            av_dict_free(&chapter->metadata);
            av_free(chapter);
        }
    }
    // QuickTime's chapter track starts with the file: its first chapter is
    // read from there whenever it is written to start, so it is written so.
    if (IsMov(output_->oformat) && kept > 0) output_->chapters[0]->start = 0;
    waiting_chapters_ = kept;
}

void MediaWriter::Finish() {
    Encode(nullptr);
    if (waiting_chapters_) {
        output_->nb_chapters = *waiting_chapters_;
        waiting_chapters_.reset();
    }
    const int written = av_write_trailer(output_.get());
    if (written < 0) WriteFailed(written);
    avio_flush(io_->context());
    if (io_->context()->error < 0) WriteFailed(io_->context()->error);
    finished_ = true;
}

void MediaWriter::WriteFailed(int error) {
    // The descriptor's own error says more than libav's code for it.
    if (io_ && io_->failed_errno())
        throw MediaError("cannot write " + described_ + ": " + std::strerror(io_->failed_errno()));
    throw MediaError("cannot write " + described_ + ": " + AvErrorText(error));
}

}  // namespace media

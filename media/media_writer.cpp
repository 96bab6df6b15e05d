#include "media/media_writer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <utility>

#include "media/codec_options.h"
#include "media/frame_bridge.h"
#include "media/libav_log.h"
#include "media/media_error.h"
#include "media/time_base.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace media {

namespace {

// Compares the muxer's whole name, so "mp4" does not match "mov": relatives have to be listed one
// by one.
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
    // Also reached by the H.264 containers when libx264 is not built in: an mp4 then gets
    // whichever encoder libavcodec has for the muxer's default video codec.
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

// An encoder without a format list counts as taking everything; a format it dislikes then shows up
// when avcodec_open2 fails.
bool Takes(const AVCodec* codec, AVPixelFormat format) {
    if (!codec->pix_fmts) return true;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

// Comes out empty for an encoder without a list, but AddVideo asks only after Takes() has said no,
// which needs a list.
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

// libavutil returns null for a type it has no name for, and null must not reach the string
// concatenation in AddCopied's message.
const char* MediaTypeName(AVMediaType type) {
    const char* name = av_get_media_type_string(type);
    return name ? name : "unknown";
}

// What leaves a stream of that type out.
const char* LeaveOutOption(AVMediaType type) {
    // Anything that is neither audio nor subtitles falls to --no-data, which covers attachments as
    // well as data streams.
    if (type == AVMEDIA_TYPE_AUDIO) return "--no-audio";
    if (type == AVMEDIA_TYPE_SUBTITLE) return "--no-subtitles";
    return "--no-data";
}

// A container that holds `codec`, as the extension that picks it.
std::string ContainerFor(AVCodecID codec) {
    for (const char* extension : {"mkv", "nut", "mov"}) {
        const AVOutputFormat* format =
            av_guess_format(nullptr, (std::string("x.") + extension).c_str(), nullptr);
        // Only a definite 1 counts. avformat_query_codec returns a negative code when the muxer
        // cannot tell, and a message should not recommend a container on that basis. The first
        // match wins, so mkv is preferred.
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

// Whether the encoder's bitstream tells the colour tags, or the field
// order of each frame (FFV1 from its version 3, which the level sets).
bool CodesColour(AVCodecID codec) {
    for (AVCodecID coding : {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG2VIDEO,
                             AV_CODEC_ID_AV1, AV_CODEC_ID_VP9})
        if (codec == coding) return true;
    return false;
}
bool CodesFieldOrder(AVCodecID codec, const Dictionary& settings) {
    if (codec == AV_CODEC_ID_FFV1) {
        const char* level = settings.Find("level");
        return !level || std::atoi(level) >= 3;
    }
    for (AVCodecID coding : {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4,
                             AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_PRORES, AV_CODEC_ID_DNXHD})
        if (codec == coding) return true;
    return false;
}

// The containers that hold neither colour tags nor a field order of their
// own, so that only the bitstream can tell them.
bool HoldsNoVideoTags(const AVOutputFormat* format) {
    return Named(format, "avi") || Named(format, "nut");
}

// Whether the encoder codes interlaced video as such when asked
// (AV_CODEC_FLAG_INTERLACED_DCT); others refuse the flag (MJPEG).
bool CodesInterlaced(AVCodecID codec) {
    return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_MPEG2VIDEO ||
           codec == AV_CODEC_ID_MPEG4;
}

// The options whose value is a list of the encoder library's own settings,
// which it reads itself, and what libx264 and libx265 warn of one they do
// not take.
bool IsSettingList(const std::string& key) {
    return key == "x264-params" || key == "x264opts" || key == "x265-params";
}
// The line of `said` (lines libav logged) that tells of such a setting,
// or empty.
std::string BadSettingLine(const std::string& said) {
    for (const char* warning : {"Error parsing option", "Unknown option", "Invalid value"}) {
        const size_t at = said.find(warning);
        if (at == std::string::npos) continue;
        const size_t start = said.rfind('\n', at);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        return said.substr(from, said.find('\n', at) - from);
    }
    return "";
}

// The QuickTime family, which writes its chapters with the index at the end.
bool IsMov(const AVOutputFormat* format) {
    for (const char* name : {"mov", "mp4", "ipod", "ismv", "3gp", "3g2", "psp"})
        if (Named(format, name)) return true;
    return false;
}

// The least time scale that every track's of a QuickTime output divides,
// each track's as the muxer picks it (a video's time base, doubled up to
// 10000 at least; an audio's sample rate; the rest their time base), or the
// video's where that would pass what the muxer takes.
int64_t MovieTimescale(const AVFormatContext& output) {
    int64_t scale = 1;
    int64_t video = 1000;
    for (unsigned i = 0; i < output.nb_streams; ++i) {
        const AVStream& stream = *output.streams[i];
        int64_t track = stream.time_base.den;
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            while (track < 10000)
                track *= 2;
            video = track;
        } else if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                   stream.codecpar->sample_rate > 0) {
            track = stream.codecpar->sample_rate;
        }
        if (track <= 0) continue;
        scale = scale / std::gcd(scale, track) * track;
        if (scale > INT32_MAX) return video;
    }
    return scale;
}

}  // namespace

WriterSource SourceOf(const MediaReader& reader) {
    return {reader.video(),       reader.described(), &reader.input(),
            reader.video_index(), reader.copied(),    reader.attached()};
}

MediaWriter::MediaWriter(const std::string& path, std::string described, const MediaReader& source,
                         const WriterOptions& options)
    : MediaWriter(path, std::move(described), SourceOf(source), options) {}

MediaWriter::MediaWriter(const std::string& path, std::string described, const WriterSource& source,
                         const WriterOptions& options)
    : described_(std::move(described)),
      source_described_(source.described),
      frame_(NewFrame()),
      packet_(NewPacket()),
      bridge_(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel)),
      part_(options.part),
      notify_(options.notify) {
    AVFormatContext* made = nullptr;
    avformat_alloc_output_context2(&made, nullptr, nullptr, path.c_str());
    if (!made)
        throw Refused("cannot tell the container of " + described_ +
                      " from its name: end it in .mkv, .mp4, .mov, .ts, .avi, .nut or .y4m");
    output_.reset(made);
    output_index_.assign(source.input ? source.input->nb_streams : 0, -1);
    AddVideo(source, options);
    AddCopied(source, options.starts_later);
    AddAttachments(source);
    CopyMetadata(source);
    input_index_.assign(output_->nb_streams, -1);
    for (size_t i = 0; i < output_index_.size(); ++i)
        if (output_index_[i] >= 0) input_index_[size_t(output_index_[i])] = int(i);
    last_dts_.assign(output_->nb_streams, AV_NOPTS_VALUE);
    repaired_.assign(output_->nb_streams, 0);
    copied_started_.assign(output_->nb_streams, false);
    source_start_.resize(output_->nb_streams, AV_NOPTS_VALUE);
    // AVI has no start times: its streams start together, so they are moved
    // to start at 0 together, keeping the offsets between them.
    if (Named(output_->oformat, "avi")) {
        output_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
        together_ = true;
    }
    // QuickTime's edit lists take what shows before 0 for the encoder's
    // lead-in and hide it: a source that starts there (MPEG-TS whose
    // timestamps wrap past 2^33 soon after it starts) is moved later, every
    // stream alike, so that all of it shows.
    const int64_t start = source.input ? source.input->start_time : AV_NOPTS_VALUE;
    if (IsMov(output_->oformat) && start != AV_NOPTS_VALUE && start < 0) {
        shift_ = -start;
        char moved[32];
        std::snprintf(moved, sizeof moved, "%.3f s", double(shift_) / AV_TIME_BASE);
        notes_.push_back("the timestamps of " + source.described + " start " + moved +
                         " before 0, which " + ContainerName(output_->oformat) +
                         " would hide: every stream is written " + moved + " later");
    }
}

MediaWriter::~MediaWriter() {
    // avformat_free_context frees as many chapters as nb_chapters says, which is 0 while they
    // wait. The count is put back for a writer destroyed between Start() and Finish(), as after an
    // exception; this body runs before output_ is released.
    if (waiting_chapters_) output_->nb_chapters = *waiting_chapters_;
}

const char* MediaWriter::encoder_name() const {
    return encoder_->codec->name;
}

void MediaWriter::AddVideo(const WriterSource& source, const WriterOptions& options) {
    // The source's video, its fields as the user sets them where given.
    VideoFormat video = source.video;
    if (options.field_order) {
        video.interlaced = options.field_order != 'p';
        video.top_field_first = options.field_order != 'b';
        video.field_order = !video.interlaced       ? AV_FIELD_PROGRESSIVE
                            : video.top_field_first ? AV_FIELD_TT
                                                    : AV_FIELD_BB;
        video.field_order_stated = true;
    }
    for (const auto& [key, value] : options.codec_options)
        if (const std::string why = RefusedCodecOption(key, value); !why.empty())
            throw Refused("--codec-opt " + key + "=" + value + ": " + why);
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
    if (!Takes(codec, format) && !convert::Is420(video.layout.chroma) && video.depth == 8 &&
        Takes(codec, AV_PIX_FMT_YUV422P)) {
        format = AV_PIX_FMT_YUV422P;
        notes_.push_back("the " + name + " encoder does not take " + FormatName(filtered) +
                         ": the video is written as yuv422p" +
                         (video.layout.chroma == convert::Chroma::k411
                              ? ", each chroma sample repeated"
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
    // MPEG-1 and MPEG-2 count time in frames, and so does AVI, whose video
    // is a chunk a frame (a frame of its time base that has none is shown
    // as a dropped one); the others keep the source's time base, and so
    // each frame's timestamp as it was.
    const bool counts_frames =
        name == "mpeg1video" || name == "mpeg2video" || Named(output_->oformat, "avi");
    if (counts_frames && video.frame_rate.num <= 0)
        throw Refused("the " + name + " encoder needs a frame rate, and " + source.described +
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
        // Interlaced coding where the encoder has it; the rest (FFV1, ProRes)
        // take the fields from each frame's flags, or code frames whole.
        if (CodesInterlaced(codec->id))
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
    for (const auto& [key, value] : options.codec_options) {
        if (const std::string bad = BadCodecValue(codec, key, value); !bad.empty())
            throw Refused("--codec-opt " + key + "=" + value + ": " + bad);
        Check(av_dict_set(settings.address(), key.c_str(), value.c_str(), 0),
              "--codec-opt " + key + "=" + value);
    }
    SetDefaultQuality(codec, context, settings);
    Dictionary options_given;  // as the encoder gets them, for what they imply
    av_dict_copy(options_given.address(), settings.get(), 0);
    {
        const LogCapture said;
        const int opened = avcodec_open2(&context, codec, settings.address());
        if (opened < 0) EncoderRefused(opened, name, said.last(), context);
        // Settings the encoder's library reads itself (x264-params) it
        // warns of and goes on without: refused, as an unknown option is.
        const std::string bad = BadSettingLine(said.all());
        for (const auto& [key, value] : options.codec_options)
            if (IsSettingList(key) && !bad.empty())
                throw Refused("--codec-opt " + key + "=" + value + ": the " + name +
                              " encoder did not take it: " + bad);
    }
    if (const AVDictionaryEntry* unused =
            av_dict_get(settings.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
        throw Refused("--codec-opt " + std::string(unused->key) + ": the " + name +
                      " encoder has no such option");
    // Each frame goes to the encoder flagged as the run takes the video.
    interlaced_ = video.interlaced;
    top_field_first_ = video.top_field_first;
    if (HoldsNoVideoTags(output_->oformat)) {
        const bool tagged = context.color_range != AVCOL_RANGE_UNSPECIFIED ||
                            video.primaries != AVCOL_PRI_UNSPECIFIED ||
                            video.transfer != AVCOL_TRC_UNSPECIFIED ||
                            video.matrix != AVCOL_SPC_UNSPECIFIED;
        if (tagged && !CodesColour(codec->id))
            notes_.push_back(container + " holds no colour tags, nor does " + name +
                             "'s bitstream: " + described_ + " does not say the range, " +
                             "primaries, transfer and matrix that " + source.described +
                             " says (.mkv keeps them)");
        if (video.interlaced && !CodesFieldOrder(codec->id, options_given))
            notes_.push_back(container + " holds no field order, nor does " + name +
                             "'s bitstream: " + described_ + " does not say that its frames " +
                             "are interlaced (.mkv keeps it)");
    }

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
    if (source.input) {
        const AVStream& in = *source.input->streams[source.video_index];
        video_->disposition = in.disposition;
        av_dict_copy(&video_->metadata, in.metadata, 0);
        // The source's encoder did not write this stream.
        av_dict_set(&video_->metadata, "encoder", nullptr, 0);
        output_index_[size_t(source.video_index)] = video_->index;
    }
}

void MediaWriter::AddCopied(const WriterSource& source, bool starts_later) {
    for (int index : source.copied) {
        const AVStream* in = source.input->streams[index];
        const AVMediaType type = in->codecpar->codec_type;
        const AVCodecID codec = in->codecpar->codec_id;
        const int held = avformat_query_codec(output_->oformat, codec, FF_COMPLIANCE_NORMAL);
        if (held == 0 || (held < 0 && !CarriesAsItself(*output_, type, codec))) {
            const std::string holder = ContainerFor(codec);
            throw Refused(
                "stream #" + std::to_string(index) + " of " + source.described + " (" +
                MediaTypeName(type) + ", " + avcodec_get_name(codec) + ") cannot go into " +
                described_ + " (" + ContainerName(output_->oformat) +
                "): " + (holder.empty() ? "" : "write ." + holder + ", which holds it, or ") +
                "leave it out with " + LeaveOutOption(type));
        }
        // GStreamer's QuickTime reader plays no MPEG audio whose track starts
        // after 0 (an edit list puts it there): refused, as the sound would
        // be lost to such players.
        const int64_t file_start = source.input->start_time;
        const int64_t start =
            in->start_time == AV_NOPTS_VALUE
                ? 0
                : av_rescale_q(in->start_time, in->time_base, kMicroseconds) -
                      (file_start != AV_NOPTS_VALUE && file_start < 0 ? file_start : 0);
        if (IsMov(output_->oformat) &&
            (codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3) &&
            (starts_later || start > AV_TIME_BASE / 1000)) {
            char at[48];
            std::snprintf(at, sizeof at, "%.3f s", double(start) / AV_TIME_BASE);
            throw Refused(
                "stream #" + std::to_string(index) + " of " + source.described + " (audio, " +
                avcodec_get_name(codec) + ") cannot go into " + described_ + " (" +
                ContainerName(output_->oformat) + ") starting " +
                (starts_later ? std::string("after 0, with a part") : "at " + std::string(at)) +
                ": players such as GStreamer's do not play MPEG audio that starts "
                "after 0 there; write .mkv, which holds it, or leave it out with "
                "--no-audio");
        }
        AVStream* out = avformat_new_stream(output_.get(), nullptr);
        if (!out) throw MediaError("out of memory for the streams of " + described_);
        Check(avcodec_parameters_copy(out->codecpar, in->codecpar),
              "cannot copy stream #" + std::to_string(index) + " into " + described_);
        // The container picks its own tag for the codec.
        out->codecpar->codec_tag = 0;
        out->time_base = in->time_base;
        out->disposition = in->disposition;
        source_start_.resize(size_t(out->index) + 1, AV_NOPTS_VALUE);
        if (in->start_time != AV_NOPTS_VALUE)
            source_start_[size_t(out->index)] =
                av_rescale_q(in->start_time, in->time_base, kMicroseconds);
        av_dict_copy(&out->metadata, in->metadata, 0);
        output_index_[size_t(index)] = out->index;
    }
}

void MediaWriter::AddAttachments(const WriterSource& source) {
    // Matroska alone holds attachments (WebM, its subset, does not).
    const bool held = Named(output_->oformat, "matroska");
    for (int index : source.attached) {
        const AVStream* in = source.input->streams[index];
        const AVDictionaryEntry* file = av_dict_get(in->metadata, "filename", nullptr, 0);
        const std::string named = file ? std::string(1, '"').append(file->value).append(1, '"')
                                       : "stream #" + std::to_string(index);
        if (!held) {
            notes_.push_back("the attachment " + named + " of " + source.described +
                             " is left out: " + ContainerName(output_->oformat) +
                             " holds no attachments (.mkv holds them)");
            continue;
        }
        AVStream* out = avformat_new_stream(output_.get(), nullptr);
        if (!out) throw MediaError("out of memory for the streams of " + described_);
        Check(avcodec_parameters_copy(out->codecpar, in->codecpar),
              "cannot copy the attachment " + named + " into " + described_);
        out->disposition = in->disposition;
        av_dict_copy(&out->metadata, in->metadata, 0);
        output_index_[size_t(index)] = out->index;
    }
}

void MediaWriter::CopyMetadata(const WriterSource& source) {
    if (!source.input) return;
    const AVFormatContext& input = *source.input;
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
    // QuickTime writes its index after the frames and goes back for it.
    if (IsMov(output_->oformat) && !(io.context()->seekable & AVIO_SEEKABLE_NORMAL))
        throw Refused(ContainerName(output_->oformat) + " needs a file it can seek in, to " +
                      "write its index after the frames, and " + described_ +
                      " is a pipe or a device: write it to a file, or write .mkv or .ts, " +
                      "which stream");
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
    // QuickTime's edit lists, which say where each track starts, count in
    // the movie's time scale (milliseconds unless told): one that every
    // track's scale divides keeps the start times exact.
    if (IsMov(output_->oformat))
        av_dict_set_int(settings.address(), "movie_timescale", MovieTimescale(*output_), 0);
    const LogCapture said;
    const int written = avformat_write_header(output_.get(), settings.address());
    if (written < 0) WriteFailed(written, said.last());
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
    if (together_ && !video_started_ && props.pts != AV_NOPTS_VALUE) StartTogether(props.pts);
    video_started_ = true;
    if (frame_->pts != AV_NOPTS_VALUE) {
        frame_->pts = av_rescale_q(frame_->pts, source_time_base_, encoder_->time_base) +
                      av_rescale_q(shift_, kMicroseconds, encoder_->time_base);
        // Encoders take rising timestamps alone.
        if (last_pts_ != AV_NOPTS_VALUE && frame_->pts <= last_pts_) {
            frame_->pts = last_pts_ + 1;
            ++frames_repaired_;
        }
        last_pts_ = frame_->pts;
    }
    // The encoder's own tags, not a converted source's, and the fields as
    // the run takes them, which an encoder such as FFV1 codes in each frame.
    frame_->color_range = encoder_->color_range;
    frame_->interlaced_frame = interlaced_;
    frame_->top_field_first = interlaced_ && top_field_first_;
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
        Interleave(*packet_, video_->index);
    }
}

void MediaWriter::KeepRising(AVPacket& packet, int index) {
    int64_t& last = last_dts_[size_t(index)];
    if (packet.dts == AV_NOPTS_VALUE) return;
    // As ffmpeg's muxing does: the least a timestamp may be is one past the
    // last (the last again where the container or the stream allows it),
    // and one decoded after it is shown shows no earlier.
    const AVMediaType type = output_->streams[index]->codecpar->codec_type;
    const bool equal_allowed = (output_->oformat->flags & AVFMT_TS_NONSTRICT) ||
                               type == AVMEDIA_TYPE_SUBTITLE || type == AVMEDIA_TYPE_DATA;
    if (last != AV_NOPTS_VALUE) {
        const int64_t least = last + (equal_allowed ? 0 : 1);
        if (packet.pts != AV_NOPTS_VALUE && packet.dts > packet.pts) {
            // Of pts, dts and the least, the middle one for both.
            const int64_t middle = std::max(std::min(packet.pts, packet.dts),
                                            std::min(std::max(packet.pts, packet.dts), least));
            packet.pts = packet.dts = middle;
        }
        if (packet.dts < least) {
            if (packet.pts != AV_NOPTS_VALUE && packet.pts >= packet.dts)
                packet.pts = std::max(packet.pts, least);
            packet.dts = least;
            ++repaired_[size_t(index)];
        }
    }
    last = packet.dts;
}

void MediaWriter::Interleave(AVPacket& packet, int index) {
    packet.stream_index = index;
    KeepRising(packet, index);
    const int64_t dts = packet.dts;
    const LogCapture said;
    const int written = av_interleaved_write_frame(output_.get(), &packet);
    if (written >= 0) return;
    if (written != AVERROR(EINVAL) || (io_ && io_->failed_errno()))
        WriteFailed(written, said.last());
    // What the muxer refuses of a packet past the repairs above is its
    // timestamps: the input's, not OUTPUT's, are the cause.
    const AVStream& stream = *output_->streams[index];
    char at[64] = "";
    if (dts != AV_NOPTS_VALUE)
        std::snprintf(at, sizeof at, " at %.3f s", double(dts) * av_q2d(stream.time_base));
    throw MediaError("cannot write " + described_ + ": the timestamps of stream #" +
                     std::to_string(input_index_[size_t(index)]) + " of " + source_described_ + at +
                     " are beyond repair" + (said.last().empty() ? "" : " (" + said.last() + ")"));
}

void MediaWriter::WriteCopied(AVPacket& packet) {
    const int index = output_index_[size_t(packet.stream_index)];
    if (index < 0) {
        av_packet_unref(&packet);
        return;
    }
    const AVRational time_base = output_->streams[index]->time_base;
    av_packet_rescale_ts(&packet, packet.time_base, time_base);
    const int64_t shift = av_rescale_q(shift_, kMicroseconds, time_base);
    if (packet.pts != AV_NOPTS_VALUE) packet.pts += shift;
    if (packet.dts != AV_NOPTS_VALUE) packet.dts += shift;
    packet.pos = -1;
    if (together_ && video_started_ && !copied_started_[size_t(index)]) PadStart(packet, index);
    // There the packet playing when the first frame starts starts with it:
    // the stream's time is its bytes', and a time before 0 would move every
    // stream later.
    if (together_ && packet.dts != AV_NOPTS_VALUE && packet.dts < 0) {
        if (packet.pts != AV_NOPTS_VALUE) packet.pts -= packet.dts;
        packet.dts = 0;
    }
    copied_started_[size_t(index)] = true;
    Interleave(packet, index);
}

void MediaWriter::StartTogether(int64_t first_pts) {
    const int64_t first = av_rescale_q(first_pts, source_time_base_, kMicroseconds);
    shift_ = -first;
    for (size_t index = 0; index < source_start_.size(); ++index) {
        const AVStream& stream = *output_->streams[index];
        const int64_t start = source_start_[index];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_AUDIO || start == AV_NOPTS_VALUE ||
            first - start <= StartTolerance() || !notify_)
            continue;
        char lead[32];
        std::snprintf(lead, sizeof lead, "%.3f s", double(first - start) / AV_TIME_BASE);
        notify_(ContainerName(output_->oformat) +
                " starts its streams together, with the first frame: the " + lead + " of stream #" +
                std::to_string(input_index_[index]) + " of " + source_described_ +
                " before it are left out (.mkv keeps them)");
    }
}

int64_t MediaWriter::StartTolerance() const {
    const AVRational rate = encoder_->framerate;
    return rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), kMicroseconds) / 2 : AV_TIME_BASE / 50;
}

void MediaWriter::PadStart(const AVPacket& packet, int index) {
    const AVStream& stream = *output_->streams[index];
    const AVCodecParameters& codec = *stream.codecpar;
    const int64_t start = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    if (codec.codec_type != AVMEDIA_TYPE_AUDIO || start == AV_NOPTS_VALUE) return;
    const int64_t late = av_rescale_q(start, stream.time_base, kMicroseconds);
    if (late <= StartTolerance()) return;
    char by[32];
    std::snprintf(by, sizeof by, "%.3f s", double(late) / AV_TIME_BASE);
    const std::string what = "stream #" + std::to_string(input_index_[size_t(index)]) + " of " +
                             source_described_ + " (audio, " + avcodec_get_name(codec.codec_id) +
                             ")";
    // PCM is padded with the silence it lacks; other audio cannot be.
    const bool pcm = av_get_bits_per_sample(codec.codec_id) > 0 && codec.block_align > 0 &&
                     codec.sample_rate > 0;
    if (!pcm)
        throw Refused(what + " starts " + by + " after the first frame, which " + described_ +
                      " (" + ContainerName(output_->oformat) +
                      ") cannot hold: its streams start together; write .mkv, which holds it, " +
                      "or leave it out with --no-audio");
    const int64_t samples = av_rescale_q(late, kMicroseconds, AVRational{1, codec.sample_rate});
    PacketPtr silence = NewPacket();
    Check(av_new_packet(silence.get(), int(samples * codec.block_align)),
          "cannot write " + described_);
    std::memset(silence->data, codec.codec_id == AV_CODEC_ID_PCM_U8 ? 0x80 : 0,
                size_t(silence->size));
    silence->duration = av_rescale_q(samples, AVRational{1, codec.sample_rate}, stream.time_base);
    silence->pts = silence->dts = start - silence->duration;
    silence->flags = AV_PKT_FLAG_KEY;
    if (notify_)
        notify_(what + " starts " + by + " after the first frame, and " +
                ContainerName(output_->oformat) +
                " starts its streams together: as much silence goes before it");
    Interleave(*silence, index);
}

// Does nothing unless Start() held chapters back, so it has no effect before Start(), after
// Finish() or on a header that already has them.
void MediaWriter::CutChapters(const StreamCut& span) {
    if (!waiting_chapters_) return;
    unsigned kept = 0;
    for (unsigned i = 0; i < *waiting_chapters_; ++i) {
        AVChapter* chapter = output_->chapters[i];
        if (span.Cut(*chapter)) {
            // Survivors close up in place: if the second of three is dropped, the third moves to
            // slot 1 and kept ends at 2. Dropped ones are freed here because the lower count hides
            // them from the context.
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
    if (!notify_) return;
    if (frames_repaired_ > 0)
        notify_(std::to_string(frames_repaired_) + " frame" + (frames_repaired_ == 1 ? "" : "s") +
                " of " + source_described_ +
                " had a timestamp that went back: each was moved to follow the frame before it");
    for (size_t index = 0; index < repaired_.size(); ++index)
        if (repaired_[index] > 0 && int(index) != video_->index)
            notify_(std::to_string(repaired_[index]) + " timestamp" +
                    (repaired_[index] == 1 ? "" : "s") + " of stream #" +
                    std::to_string(input_index_[index]) + " of " + source_described_ +
                    " went back: each was moved to follow the one before it, as ffmpeg moves "
                    "them");
}

void MediaWriter::EncoderRefused(int error, const std::string& name, const std::string& said,
                                 const AVCodecContext& context) const {
    const std::string settings =
        std::to_string(context.width) + "x" + std::to_string(context.height) + " " +
        FormatName(context.pix_fmt) +
        (context.color_range == AVCOL_RANGE_JPEG ? " full-range" : " limited-range") +
        (context.flags & AV_CODEC_FLAG_INTERLACED_DCT ? " interlaced" : "");
    const std::string message = "the " + name + " encoder refused " + settings + " video for " +
                                described_ + ": " + (said.empty() ? AvErrorText(error) : said);
    // Memory aside, what an encoder refuses is what it was given: the
    // format, the options or the encoder are the user's to change.
    if (error == AVERROR(ENOMEM)) throw MediaError(message);
    throw Refused(message + " (give another --codec, --pix-fmt or --codec-opt)");
}

void MediaWriter::WriteFailed(int error, const std::string& said) {
    // The descriptor's own error says more than libav's code for it.
    if (io_ && io_->failed_errno())
        throw MediaError("cannot write " + described_ + ": " + std::strerror(io_->failed_errno()));
    throw MediaError("cannot write " + described_ + ": " + AvErrorText(error) +
                     (said.empty() ? "" : " (" + said + ")"));
}

}  // namespace media

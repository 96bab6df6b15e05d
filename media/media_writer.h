// A media file written through libavformat: the filtered video encoded by a
// libavcodec encoder, the copied streams' packets with their own timestamps,
// interleaved by time, and the source's metadata and chapters.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "convert/frames.h"
#include "media/av_handles.h"
#include "media/fd_io.h"
#include "media/frame_bridge.h"
#include "media/media_reader.h"
#include "media/notify.h"
#include "media/stream_cut.h"

namespace media {

struct WriterOptions {
    std::string codec;  // a libavcodec encoder; empty: the container's default
    std::vector<std::pair<std::string, std::string>> codec_options;  // KEY=VALUE, in order
    int threads = 0;  // encoder threads; 0: the encoder's choice
    // Only a part of the source's frames is written (--start, --end), and
    // its chapters are cut to it (CutChapters).
    bool part = false;
    bool starts_later = false;  // the first frame written is not the source's first (--start)
    Notify notify;              // notes on the writing that come after Start (timestamps repaired)
    // How the video is coded and flagged: 't' top field first, 'b' bottom
    // field first, 'p' progressive; 0: as the source says.
    char field_order = 0;
};

// What a MediaWriter writes: the video as the filter gives it and, of a
// media file, the file it came from, whose copied streams, attachments,
// metadata and chapters go with it. The references outlive the writer.
struct WriterSource {
    const VideoFormat& video;
    const std::string& described;            // in messages: "\"in.mkv\""
    const AVFormatContext* input = nullptr;  // none: a stream of video alone (YUV4MPEG2)
    int video_index = -1;                    // of `input`
    std::vector<int> copied;                 // of `input`, as MediaReader::copied()
    std::vector<int> attached;               // of `input`, as MediaReader::attached()
};

// The source a MediaReader reads, which must outlive the writer.
WriterSource SourceOf(const MediaReader& reader);

class MediaWriter {
  public:
    // Prepares an output for `path`, whose extension picks the container,
    // for the video and copied streams of `source`: the encoder opened with
    // the source's size, timestamps' time base, field order, aspect ratio
    // and colour tags, every copied stream checked against the container.
    // Nothing is written: the muxer's own checks come with Start().
    // `described` names the file in messages. Throws MediaError naming the
    // cause and what to do.
    MediaWriter(const std::string& path, std::string described, const MediaReader& source,
                const WriterOptions& options);
    MediaWriter(const std::string& path, std::string described, const WriterSource& source,
                const WriterOptions& options);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Whether the container starts its streams together (AVI), so that the
    // copied streams must start with the first frame (CopiedStreams::StartAt).
    bool starts_together() const { return together_; }

    // "libx264", "ffv1": the encoder, as a message names it.
    const char* encoder_name() const;
    const std::string& described() const { return described_; }
    AVPixelFormat pix_fmt() const { return AVPixelFormat(encoder_->pix_fmt); }
    // What a user should know of the choices made ("written as yuv422p, ...").
    const std::vector<std::string>& notes() const { return notes_; }

    // Writes the container's header through `io`, which must outlive the
    // writer. Of a part, the chapters wait for the trailer where the
    // container writes them there (Matroska to a file, MP4 and MOV); in
    // another they are written whole now, and a note says so. Throws
    // MediaError.
    void Start(FdIo& io);

    // Encodes one filtered frame: `planes` in `format` (the source's
    // planar()), with the timestamp, flags and side data of `props` (a
    // frame of the source). Throws MediaError.
    void WriteVideo(const AVFrame& props, const convert::PlanarFormat& format,
                    const convert::ConstPlanes& planes);

    // Writes a packet of a copied stream, its stream index and time base
    // those of the source, taking its contents (`packet` is left blank).
    // Throws MediaError.
    //
    // Timestamps that go back (where the source's are damaged) are moved on
    // as ffmpeg moves them, to follow the one before, and counted: Finish
    // notes them. A frame's timestamp that goes back is moved just after the
    // last frame's.
    void WriteCopied(AVPacket& packet);

    // Of a part, once its span is known: the chapters that wait for the
    // trailer are cut to `span` (StreamCut::Cut).
    void CutChapters(const StreamCut& span);

    // Flushes the encoder and writes the container's trailer (with the
    // chapters that waited for it). Throws MediaError.
    void Finish();

  private:
    void AddVideo(const WriterSource& source, const WriterOptions& options);
    // `starts_later`: the first frame written is not the source's first.
    void AddCopied(const WriterSource& source, bool starts_later);
    // The source's attachments, where the container holds them; else a note.
    void AddAttachments(const WriterSource& source);
    void CopyMetadata(const WriterSource& source);
    void Encode(const AVFrame* frame);
    // Moves `packet`'s timestamps (output stream `index`'s time base) on
    // past the last written in its stream, where they go back.
    void KeepRising(AVPacket& packet, int index);
    // Writes `packet` to output stream `index`, its timestamps kept rising.
    void Interleave(AVPacket& packet, int index);
    // Of a container whose streams start together (AVI), at the first frame
    // (`first_pts` in the source's time base): every stream moves so that it
    // starts at 0, and the audio before it (which the copied streams leave
    // out, StreamCut) is noted.
    void StartTogether(int64_t first_pts);
    // There, before the first packet of output stream `index`: audio that
    // starts after the first frame is padded with silence where it is PCM,
    // and refused where it cannot be.
    void PadStart(const AVPacket& packet, int index);
    // How far apart streams may start and be taken to start together, in
    // microseconds: half a frame.
    int64_t StartTolerance() const;
    // Why the encoder would not open (`said`: libav's words for it), as
    // Refused unless the memory ran out.
    [[noreturn]] void EncoderRefused(int error, const std::string& name, const std::string& said,
                                     const AVCodecContext& context) const;
    [[noreturn]] void WriteFailed(int error, const std::string& said = "");

    std::string described_;
    std::string source_described_;
    OutputContextPtr output_;
    CodecContextPtr encoder_;
    AVStream* video_ = nullptr;
    Layout layout_;            // of the frames the encoder takes
    bool interlaced_ = false;  // as each frame is flagged
    bool top_field_first_ = true;
    AVRational source_time_base_{1, 1};  // of the frames' timestamps given to WriteVideo
    int64_t shift_ = 0;                  // added to every timestamp, in microseconds
    bool together_ = false;              // the container starts its streams together (AVI)
    bool video_started_ = false;         // a frame has been written
    std::vector<bool> copied_started_;   // by output stream: a packet has been written
    std::vector<int64_t> source_start_;  // by output stream: the source's start, in microseconds
    std::vector<int> output_index_;      // by input stream index; -1: not written
    std::vector<int> input_index_;       // by output stream index
    std::vector<int64_t> last_dts_;      // by output stream: the last written, in its time base
    std::vector<int64_t> repaired_;      // by output stream: timestamps moved on
    int64_t last_pts_ = AV_NOPTS_VALUE;  // of the last frame encoded, in the encoder's time base
    int64_t frames_repaired_ = 0;        // frames whose timestamps were moved on
    FramePtr frame_;                     // the next frame to encode
    PacketPtr packet_;
    FrameBridge bridge_;
    FdIo* io_ = nullptr;
    bool part_ = false;
    // The chapters that wait for the trailer: output_'s, counted here
    // while it shows none (as libavformat asks), so that it frees them.
    std::optional<unsigned> waiting_chapters_;
    std::vector<std::string> notes_;
    Notify notify_;
};

}  // namespace media

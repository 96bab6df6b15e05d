// A media file read through libavformat: its video stream decoded by
// libavcodec (with its threads) and converted by libswscale when asked; the
// streams that are copied as they are are chosen here and read apart
// (media/copied_streams.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/av_handles.h"
#include "media/notify.h"
#include "media/pixel_formats.h"
#include "media/scaler.h"
#include "media/timeline.h"

namespace media {

struct ReaderOptions {
    std::optional<int> video_stream;  // the file's stream index; none: the first video stream
    int threads = 0;                  // decoder threads; 0: libavcodec's choice
    // Converts the video to this format before it is filtered (--pix-fmt).
    std::optional<AVPixelFormat> pix_fmt;
    bool copy_audio = true;
    bool copy_subtitles = true;
    bool copy_data = true;  // data streams and attachments
    Notify notify;          // notes on the reading: damage concealed, packets left out
    // The frames before this one are decoded and dropped: Next() starts
    // with it, and it describes the video (--start).
    int64_t first = 0;
    // Times on the video's own clock, in seconds from its first frame: the
    // frames shown before start_seconds are dropped as those before
    // `first`, and Next() ends at the first shown from end_seconds on.
    std::optional<double> start_seconds;
    std::optional<double> end_seconds;
    // A later part of another size or format is scaled to the first's
    // (--on-change scale), field by field when interlaced, with a note;
    // else Next() refuses it (Refused).
    bool scale_changes = false;
    // Where the file's timestamps may jump, they are moved on as ffmpeg
    // moves them (media/timeline.h); off for reading at random, whose index
    // counts them as the file has them.
    bool repair_timestamps = true;
};

// The video as the filter gets it, and what the output keeps of it.
struct VideoFormat {
    int width = 0;
    int height = 0;
    AVPixelFormat decoded = AV_PIX_FMT_NONE;   // as the decoder gives it
    AVPixelFormat filtered = AV_PIX_FMT_NONE;  // as the filter gets it
    Layout layout;                             // of `filtered`
    int depth = 8;                             // of `filtered`
    // Fields: a frame holds two fields taken at different times, the top
    // one first when top_field_first (media/field_order.h); stated unless
    // neither the frames nor the stream said.
    bool interlaced = true;
    bool top_field_first = true;
    bool field_order_stated = true;
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;  // as the stream says
    AVRational time_base{0, 1};                   // of the frames' timestamps
    AVRational frame_rate{0, 1};                  // {0, 1}: not known
    AVRational sample_aspect{0, 1};
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
    int64_t expected_frames = 0;         // from the duration; 0: not known
    int64_t first_pts = AV_NOPTS_VALUE;  // the first frame's, in time_base

    // The planar frame the filter works on.
    convert::PlanarFormat planar() const {
        return FilteredFormat(layout, width, height, interlaced, depth);
    }
    // How long `frame` shows, in time_base: its own duration where it has
    // one, else one frame at frame_rate where that is known.
    int64_t DurationOf(const AVFrame& frame) const;
};

class MediaReader {
  public:
    // Opens `path`, picks and opens the video stream and decodes its first
    // frame (options.first's). `described` names the file in messages ("\"in.mkv\""). Throws
    // MediaError naming the file and the cause: a file libavformat cannot
    // open, no video stream, a format the filter does not take (with the
    // --pix-fmt that converts it).
    MediaReader(const std::string& path, std::string described, const ReaderOptions& options);

    const AVFormatContext& input() const { return *input_; }
    const AVStream& video_stream() const { return *input_->streams[video_index_]; }
    int video_index() const { return video_index_; }
    const VideoFormat& video() const { return video_; }
    // The input streams whose packets are copied, by index.
    const std::vector<int>& copied() const { return copied_; }
    // The attachments kept (fonts, notes): streams without packets, whose
    // file is their extradata, named by their tags.
    const std::vector<int>& attached() const { return attached_; }
    // Whether the video is converted (--pix-fmt), and then whether by field.
    bool converted() const { return scaler_.has_value(); }
    bool converted_by_field() const { return scaler_ && scaler_->by_field(); }
    const std::string& described() const { return described_; }

    // The next frame of the video, in presentation order, valid until the
    // next call, its timestamps moved by the file's Timeline; nullptr at the
    // end. Damage is concealed as libavcodec
    // conceals it: a frame decoded in spite of errors comes marked
    // (Damaged), a packet the decoder rejects is left out, and both are
    // counted. Throws MediaError.
    const AVFrame* Next();

    // The frames dropped before the first that Next() gives: options.first,
    // or fewer where the stream ends before it.
    int64_t skipped() const { return skipped_; }

    // Frames decoded from damaged data, and packets that yielded none.
    int64_t damaged_frames() const { return damaged_; }
    int64_t rejected_packets() const { return rejected_; }

    // Reads on from the keyframe the demuxer finds at or before `timestamp`
    // (in the video's time base, AVSEEK_FLAG_BACKWARD): the decoder is
    // flushed, and Next() returns the frames it gives from there, which the
    // caller tells apart by their timestamps. Throws MediaError.
    void Seek(int64_t timestamp);

  private:
    void OpenDecoder(const ReaderOptions& options);
    void ChooseCopied(const ReaderOptions& options);
    void Describe(const AVFrame& first, const ReaderOptions& options);
    const AVFrame* Decode();
    // A decoding error that is not the end: counted and noted, unless the
    // memory ran out (thrown).
    void Rejected(int error);
    void NoteSegment(const Timeline::Segment& segment);
    // A frame of another size or format than the first: scaled to it, or
    // refused naming the frame and the options that cut the parts.
    const AVFrame& Changed(const AVFrame& frame);

    std::string described_;
    InputContextPtr input_;
    // Every packet passes through it, of every stream, where repair_timestamps.
    std::optional<Timeline> timeline_;
    int video_index_ = -1;
    CodecContextPtr decoder_;
    std::vector<int> copied_;
    std::vector<int> attached_;
    PacketPtr packet_;
    FramePtr frame_;
    bool first_pending_ = false;  // frame_ holds the first frame, not yet returned
    bool flushed_ = false;        // the decoder has been told the stream has ended
    bool ended_ = false;
    int64_t decoded_ = 0;
    int64_t skipped_ = 0;
    int64_t first_number_ = 0;        // of the frame that describes the video
    std::optional<int64_t> end_pts_;  // Next() ends at a frame shown from here on
    int64_t damaged_ = 0;
    int64_t rejected_ = 0;
    std::string first_rejection_;  // libav's words for the first packet rejected
    Notify notify_;
    int64_t next_pts_ = AV_NOPTS_VALUE;  // for frames without a timestamp
    VideoFormat video_;
    std::optional<Scaler> scaler_;
    // Of the other sizes and formats met, with --on-change scale.
    struct ChangeScaler {
        int width;
        int height;
        int format;
        std::unique_ptr<Scaler> scaler;
    };
    bool scale_changes_;
    std::vector<ChangeScaler> change_scalers_;
};

// Whether the decoder concealed damage in `frame` (as ffmpeg says "corrupt
// decoded frame").
bool Damaged(const AVFrame& frame);

}  // namespace media

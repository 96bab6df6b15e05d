// The timestamps of a file whose formats let them jump (MPEG-TS and MPEG-PS,
// AVFMT_TS_DISCONT): two captures joined with cat, whose second starts its
// clock again, or a timestamp damaged in transmission. As ffmpeg does, where
// an audio or video stream's timestamps go back (by more than 0.1 s) or leap
// ahead (by more than 10 s), a new segment begins, and from there every
// stream of the file is moved by the same amount, so that the segment
// continues after the last time read and keeps its own sync.
//
// The moves follow from the packets alone, in file order: both readings of
// a file (the video's and the copied streams', media/copied_streams.h) pass
// every packet of every stream through a Timeline of their own, and so move
// each packet alike.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace media {

class Timeline {
  public:
    explicit Timeline(const AVFormatContext& input);

    // Whether the file's timestamps may jump, so that every packet must pass
    // through Place (else Place changes nothing).
    bool active() const { return active_; }

    // Where a new segment began: the packet's stream, its time as read, the
    // last time read before it, and how far every stream moves from there
    // on (all in seconds, as the file counts them).
    struct Segment {
        int stream;
        double read_at;
        double after;
        double moved;
    };

    // Moves `packet` (its stream's time base) to the file's running time;
    // the segment it begins, if it begins one.
    std::optional<Segment> Place(AVPacket& packet);

  private:
    struct Stream {
        AVRational time_base;
        bool checked;                   // audio or video: its jumps begin segments
        int64_t last = AV_NOPTS_VALUE;  // the latest time placed, in time_base
        int64_t next = AV_NOPTS_VALUE;  // where its next packet is due, in time_base
    };

    bool active_;
    std::vector<Stream> streams_;
    // The amount every packet moves, in `offset_base_`, and the end of the
    // latest audio or video packet placed, in microseconds.
    int64_t offset_ = 0;
    AVRational offset_base_{1, AV_TIME_BASE};
    int64_t end_ = AV_NOPTS_VALUE;
};

}  // namespace media

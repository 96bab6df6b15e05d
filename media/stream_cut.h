// Which packets of the copied streams and which chapters go with a part of
// the video: those that play while its frames do, so that a run that writes
// frames first .. last cuts the audio, subtitles and chapters to match. A
// run from the first frame keeps all that comes before it (a start offset),
// and a run to the end all that comes after.
#pragma once

#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
}

namespace media {

class StreamCut {
  public:
    // Keeps packets that end after `pts` (in `time_base`): the first frame
    // written, when it is not the stream's first.
    void StartAt(int64_t pts, AVRational time_base) { start_ = Time{pts, time_base}; }
    // Keeps packets that start before `pts`: the end of the last frame
    // written, when it is not the stream's last.
    void EndAt(int64_t pts, AVRational time_base) { end_ = Time{pts, time_base}; }

    // Whether `packet` (its time_base set) is kept. A packet without a
    // timestamp is kept.
    bool Keeps(const AVPacket& packet) const;
    // Whether every packet from here on would be refused.
    bool Past(const AVPacket& packet) const;
    // Cuts `chapter` to the part: false when it lies wholly outside, else
    // its start and end are moved in to the part's where they lie beyond
    // them. A chapter without an end (AV_NOPTS_VALUE) runs on to the part's.
    bool Cut(AVChapter& chapter) const;

  private:
    struct Time {
        int64_t pts;
        AVRational time_base;
    };
    std::optional<Time> start_;
    std::optional<Time> end_;
};

}  // namespace media

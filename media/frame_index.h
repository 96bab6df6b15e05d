// Where each frame of a media file's video stream is, for reading frames in
// any order: every packet's timestamps, read once through a demuxer of its
// own when the file is opened (no frame is decoded), put in presentation
// order. Frame n is then the nth a reader decoding from the start gives, and
// is found again after a seek by its timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media {

class FrameIndex {
  public:
    // Scans stream `stream` of `path` (`described` names it in messages).
    // Frames before `first_pts`, the first a decoder gives, are left out:
    // packets that decode to nothing shown (those that lead an open GOP at
    // the start, those a container marks as discarded). Throws MediaError.
    FrameIndex(const std::string& path, const std::string& described, int stream,
               int64_t first_pts);

    // Whether every packet has a presentation timestamp; without them the
    // frames can only be counted from the start.
    bool timed() const { return timed_; }
    // The frames: where they are timed those from first_pts on, else the
    // stream's packets.
    size_t frames() const { return timed_ ? pts_.size() : packets_; }
    // Frame n's timestamp, in the stream's time base; timed(), n < frames().
    int64_t pts(size_t n) const { return pts_[n]; }
    // Where to seek to decode frame n: the timestamp of the `back`th keyframe
    // before the last one shown at or before it (0: that one), as the demuxer
    // seeks (its decoding timestamp where it has one); none where there are
    // not that many. n < frames().
    std::optional<int64_t> SeekPoint(size_t n, size_t back) const;
    // Whether a decoder that gave frame `from` last reaches frame n by
    // decoding on: n is later, and the keyframe n decodes from is not.
    bool ReachedFrom(size_t from, size_t n) const;

  private:
    // The keyframe frame n decodes from, the last shown at or before it, as
    // its place in keys_; none where there is none.
    std::optional<size_t> KeyframeOf(size_t n) const;

    struct Keyframe {
        int64_t pts;
        int64_t seek;  // the timestamp to seek to
    };
    bool timed_ = true;
    size_t packets_ = 0;
    std::vector<int64_t> pts_;    // ascending
    std::vector<Keyframe> keys_;  // by pts, ascending
};

}  // namespace media

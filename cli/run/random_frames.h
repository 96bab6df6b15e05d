// A stream's frames read in any order, for the tuning page: frame n is the
// nth frame a run reads from the start, the frame --start n and --frame n
// mean. A YUV4MPEG2 file is read by offset (cli/tune/y4m_frames.h), a media
// file through an index of its video stream (cli/media/media_files.h).
#pragma once

#include <cstdint>
#include <string>

#include "cli/run/frame_job.h"

namespace cli {

class RandomFrames {
  public:
    virtual ~RandomFrames() = default;
    // The video as a YUV4MPEG2 header line (without its newline).
    virtual const std::string& header_line() const = 0;
    virtual int64_t frame_count() const = 0;
    // When frame n shows, in seconds after frame 0; n < frame_count().
    virtual double Seconds(int64_t n) const = 0;
    // Reads frame n, 0 <= n < frame_count(), into `job`: its FRAME line and
    // its planar bytes. Throws what reading throws.
    virtual void Read(int64_t n, FrameJob& job) = 0;
};

}  // namespace cli

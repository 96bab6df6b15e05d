// Where a run's frames come from: a YUV4MPEG2 stream, or (in a build with
// the media library) a media file.
#pragma once

#include "cli/run/frame_job.h"
#include "y4m/y4m.h"

namespace cli {

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Reads the next frame of the stream into `job`: its FRAME line, its
    // planar bytes and what else it carries. False at the end of the
    // stream. Throws what reading throws (ReadCancelled when the run gives
    // up while it waits).
    virtual bool Read(FrameJob& job) = 0;
};

class Y4mFrameSource : public FrameSource {
  public:
    explicit Y4mFrameSource(y4m::Reader& reader) : reader_(reader) {}
    bool Read(FrameJob& job) override { return reader_.ReadFrameBytes(job.frame_line, job.planes); }

  private:
    y4m::Reader& reader_;
};

}  // namespace cli

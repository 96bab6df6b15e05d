// One frame on its way through a run of the command: read, filtered in place
// and written. A job belongs to one thread at a time, handed over through the
// run's queues.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "core/frame_counts.h"
#include "y4m/y4m.h"

namespace cli {

// What a source's frames carry through the run besides their planes (a media
// file's timestamps and copied packets); kept with the job from frame to
// frame, so that it is made once.
struct FrameExtra {
    virtual ~FrameExtra() = default;
};

struct FrameJob {
    int number = 0;          // in the stream, from 0
    bool end = false;        // no frame: the stream ends before `number`
    std::string frame_line;  // without its newline
    y4m::FrameBytes planes;  // the source's planar bytes, then the result's
    // A copy of the source's bytes, made before filtering where the run
    // keeps one (a filtering run with --report); else untouched.
    y4m::FrameBytes source;
    // The source's timestamp, in seconds from the start of the file; none
    // where it has none (YUV4MPEG2).
    std::optional<double> time;
    kestrova::FrameCounts counts;       // of the filtered frame
    bool damaged = false;               // decoded from damaged data, the damage concealed
    std::exception_ptr error;           // why the frame (or, at the end, the stream) failed
    std::unique_ptr<FrameExtra> extra;  // the source's, if it has any
};

// What a run's worker filters its jobs with (FrameFilter): one for each
// worker, used on that worker's thread alone.
class JobFilter {
  public:
    virtual ~JobFilter() = default;
    // Filters the job's frame in its storage and sets its counts. Throws
    // what the filter throws, which ends the run.
    virtual void Filter(FrameJob& job) = 0;
};

}  // namespace cli

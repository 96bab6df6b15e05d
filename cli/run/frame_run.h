// The frames of a stream, in order, from the reader through the filter to
// the writer: on the calling thread alone, or with a reader thread, worker
// threads that each own a filter, and the calling thread writing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "cli/run/frame_job.h"
#include "cli/run/frame_source.h"

namespace cli {

struct FrameRunTotals {
    int frames = 0;                // written
    kestrova::FrameCounts counts;  // the frames', summed
    bool ended = false;            // the stream ended before `last` (or there is none)
    int stream_frames = 0;         // frames read when it ended
};

struct FrameRun {
    FrameSource* source;
    int workers;              // 1: everything on the calling thread
    int first = 0;            // frames before this are read and skipped
    std::optional<int> last;  // frames after this are not read
    // A filter for one worker, made on that worker's thread.
    std::function<std::unique_ptr<JobFilter>()> make_filter;
    // Takes each filtered frame, in stream order, on the calling thread; it
    // may take what the job carries (FrameJob::extra's contents).
    std::function<void(FrameJob&)> write;
    // Makes a read that waits for input give up (ReadCancelled).
    std::function<void()> cancel_reading;
};

// The frames first .. last are filtered and written, numbered as in the
// stream. At most 2 * workers frames are in flight at once; a frame read
// goes to the worker that began to wait last, and a job written is the next
// one filled, so that a run held back by its input or output keeps using
// the jobs and workers whose memory is in, and touches no others. The first error in
// stream order (a frame that cannot be read or filtered, a write that fails)
// ends the run and is thrown as it was raised, whatever the number of
// workers; the frames after it are not written.
FrameRunTotals RunFrames(const FrameRun& run);

}  // namespace cli

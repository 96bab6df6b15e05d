// One frame on its way through a run of the command: read, filtered in place
// and written. A job belongs to one thread at a time, handed over through the
// run's queues.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "y4m/y4m.h"

namespace cli {

// What a source's frames carry through the run besides their planes (a media
// file's timestamps and copied packets); kept with the job from frame to
// frame, so that it is made once.
struct FrameExtra {
    virtual ~FrameExtra() = default;
};

struct FrameJob {
    int number = 0;                     // in the stream, from 0
    bool end = false;                   // no frame: the stream ends before `number`
    std::string frame_line;             // without its newline
    y4m::FrameBytes planes;             // the source's planar bytes, then the result's
    int64_t counted = 0;                // macropixels changed, or in check mode selected
    bool damaged = false;               // decoded from damaged data, the damage concealed
    std::exception_ptr error;           // why the frame (or, at the end, the stream) failed
    std::unique_ptr<FrameExtra> extra;  // the source's, if it has any
};

}  // namespace cli

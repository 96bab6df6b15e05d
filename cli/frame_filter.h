// What one thread filters frames with: an environment of its own that loads
// the module, a source clip and the filter on it, made on the first frame.
// One FrameFilter serves one thread; its frames never leave it.
#pragma once

#include <string>

#include "cli/frame_job.h"
#include "cli/options.h"
#include "convert/frames.h"
#include "host/script_environment.h"
#include "host/stream_clip.h"
#include "y4m/y4m.h"

namespace cli {

class FrameFilter {
  public:
    // Loads the module. Throws HostError.
    FrameFilter(const std::string& module, const y4m::Header& header, const Options& options);

    // Turns the job's planar bytes into the filtered frame's and counts the
    // macropixels changed (or in check mode selected). Throws what the host
    // and the filter throw.
    void Filter(FrameJob& job);

    host::ScriptEnvironment& env() { return env_; }

  private:
    const y4m::Header& header_;
    const Options& options_;
    const convert::ConvertKernels convert_;
    host::ScriptEnvironment env_;
    host::StreamClip* stream_;  // owned through source_
    PClip source_;
    PClip filtered_;  // made on the first frame, once its bytes have arrived
};

// The clip a stream's frames make for the filter: packed YUY2 of the
// header's geometry and rate, its field order the header's (It top field
// first, Ib bottom, any other none).
VideoInfo VideoInfoOf(const y4m::Header& header);

// A frame's planar layout: the stream's, with --chroma-fields or
// --chroma-frame over what the header says.
convert::PlanarFormat FrameFormatFor(const y4m::Header& header, const std::string& frame_line,
                                     const Options& options);

// Kestrova(source, ...) with only the parameters the user gave, by name.
PClip MakeFilter(host::ScriptEnvironment& env, const PClip& source, const Options& options,
                 bool checkmode);

}  // namespace cli

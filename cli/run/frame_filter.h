// What one thread filters frames with: an environment of its own that loads
// the module, a source clip and the filter on it, made on the first frame.
// One FrameFilter serves one thread; its frames never leave it.
#pragma once

#include <string>

#include "cli/options.h"
#include "cli/run/frame_job.h"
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

    // The two halves of Filter, for the preview, which shows the packed
    // frames: the job's frame packed as the filter reads it (the job is only
    // read), and the filter's result for that frame, number n of the
    // stream, in check mode or as the options say.
    PVideoFrame Pack(FrameJob& job);
    PVideoFrame Apply(int n, const PVideoFrame& source, bool checkmode);

  private:
    const PClip& FilterClip(bool checkmode);

    const y4m::Header& header_;
    const Options& options_;
    const convert::ConvertKernels convert_;
    host::ScriptEnvironment env_;
    host::StreamClip* stream_;  // owned through source_
    PClip source_;
    // By check mode; each made when first asked for, once a frame's bytes
    // have arrived.
    PClip filtered_[2];
};

// The clip a stream's frames make for the filter: packed YUY2 of the
// header's geometry and rate (0/1 when it is not known), its field order
// the header's (It top field first, Ib bottom, any other none).
VideoInfo VideoInfoOf(const y4m::Header& header);

// A frame's planar layout: the stream's, with --chroma-fields or
// --chroma-frame over what the header says.
convert::PlanarFormat FrameFormatFor(const y4m::Header& header, const std::string& frame_line,
                                     const Options& options);

// Kestrova(source, ...) with only the parameters the user gave, by their
// names in kestrova::kParams, and check mode as `checkmode` says.
PClip MakeFilter(host::ScriptEnvironment& env, const PClip& source, const Options& options,
                 bool checkmode);

}  // namespace cli

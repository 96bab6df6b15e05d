// What one thread filters frames with: the engine's worker for the stream's
// frames, made on the first frame. One FrameFilter serves one thread.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/run/filter_settings.h"
#include "cli/run/frame_job.h"
#include "convert/chroma_rows.h"
#include "convert/frames.h"
#include "core/frame_worker.h"
#include "core/params.h"
#include "y4m/y4m.h"

namespace cli {

// The filter refuses the stream's frames (a geometry past its limits); the
// message is the filter's, to be printed as it stands.
class FilterRefused : public std::runtime_error {
  public:
    explicit FilterRefused(const std::string& message) : std::runtime_error(message) {}
};

// A frame's planar layout: the stream's, its 4:2:0 rows sited as
// `chroma_rows` says over what the stream says.
convert::PlanarFormat FrameFormatFor(const y4m::Header& header, const std::string& frame_line,
                                     std::optional<convert::ChromaRows> chroma_rows);

// What a run reports of a frame: the macropixels changed, or in check mode
// those selected.
inline int64_t Reported(const kestrova::FrameCounts& counts, bool checkmode) {
    return checkmode ? counts.selected : counts.changed;
}

class FrameFilter final : public JobFilter {
  public:
    FrameFilter(const y4m::Header& header, const FilterSettings& settings);

    // Turns the job's planar bytes into the filtered frame's, in place, and
    // sets its counts; with settings.analyze only sets the counts, and with
    // settings.keep_source first copies the source into the job. Throws
    // FilterRefused and std::bad_alloc.
    void Filter(FrameJob& job) override;

    // The result of `job`'s frame in check mode or not, as Filter makes it,
    // into `result` (the job is only read). For the preview, which shows
    // both.
    kestrova::FrameCounts Apply(const FrameJob& job, bool checkmode, y4m::FrameBytes& result);
    // The selection Apply made last in that mode: a byte for each
    // macropixel, width / 2 a row, 1 where it is selected.
    std::vector<uint8_t> Selection(bool checkmode) const;

  private:
    kestrova::FrameWorker& WorkerFor(bool checkmode);

    const y4m::Header& header_;
    const FilterSettings settings_;
    // By check mode; each made when first asked for, once a frame's bytes
    // have arrived.
    std::unique_ptr<kestrova::FrameWorker> workers_[2];
};

}  // namespace cli

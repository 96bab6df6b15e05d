// The frames a report shows as thumbnails: those with the most selected,
// kept (their source's bytes copied) as the run goes, one at most from each
// stretch of a few seconds, so that one scene does not fill them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/run/frame_job.h"

namespace cli {

// A frame kept: its number, FRAME line, source bytes and counts as the job
// had them, and its time.
struct KeptFrame {
    FrameJob job;
    std::optional<double> time;
};

class MostCombed {
  public:
    // At most `count` frames, one from each `spacing` frames (0 to
    // spacing - 1, spacing to 2 * spacing - 1, ...).
    MostCombed(size_t count, int spacing) : count_(count), spacing_(spacing > 0 ? spacing : 1) {}

    // Offers a frame, in stream order: `source` holds its source bytes
    // (`bytes` of them), copied only when it is kept. A frame with nothing
    // selected is never kept.
    void Offer(const FrameJob& job, const uint8_t* source, size_t bytes,
               const std::optional<double>& time);

    // The frames kept, the most selected first (the earlier of two equal).
    std::vector<KeptFrame> Take();

  private:
    // The frame of its stretch with the most selected joins the kept ones
    // when the stretch has ended: in place of the least selected one, where
    // there are `count_` already and it has more.
    void Settle();
    // Whether a frame with this many selected would be kept.
    bool Wanted(int64_t selected) const;

    const size_t count_;
    const int spacing_;
    std::vector<KeptFrame> kept_;
    std::optional<KeptFrame> best_;  // of the stretch the frames are in now
    int stretch_ = -1;               // its number: frame number / spacing_
};

}  // namespace cli

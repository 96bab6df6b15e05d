// What a run keeps of its frames for the analysis, --json and --report:
// each frame's time and counts, and, for a report, copies of the most
// combed frames' sources, which it draws at the end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/analysis/analysis.h"
#include "cli/analysis/most_combed.h"
#include "cli/options.h"
#include "cli/run/frame_job.h"
#include "y4m/y4m.h"

namespace cli {

// The report's thumbnails at most, and how far apart (in seconds of frames).
inline constexpr size_t kReportedFrames = 6;
inline constexpr double kReportedFramesApart = 2.0;

class Findings {
  public:
    Findings(const y4m::Header& header, const Options& options);

    // Records a filtered (or analysed) frame, in stream order; `source` is
    // its source's bytes, which a report may keep.
    void Add(const FrameJob& job, const uint8_t* source);

    const AnalysisLog& log() const { return log_; }
    AnalysisSummary Summary() const;

    // The most combed frames kept for the report, the most selected first
    // (none without --report); they are kept no longer.
    std::vector<KeptFrame> TakeMostCombed();

  private:
    const y4m::Header& header_;
    const Options& options_;
    AnalysisLog log_;
    std::optional<MostCombed> most_combed_;  // with --report
};

}  // namespace cli

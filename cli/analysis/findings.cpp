/*
 * Keeps a record of each frame in a log as frames arrive, and summarises the whole log on request.
 * With a report asked for, each frame is also offered to a picker of the most combed ones, whose
 * choice is taken at the end.
 */
#include "cli/analysis/findings.h"

namespace cli {

Findings::Findings(const y4m::Header& header, const Options& options)
    : header_(header), options_(options) {
    log_.width = header.width;
    log_.height = header.height;
    log_.rate_numerator = header.fps_numerator;
    log_.rate_denominator = header.fps_denominator;
    if (!options.report.empty()) {
        const bool timed = header.fps_numerator != 0 && header.fps_denominator != 0;
        most_combed_.emplace(
            kReportedFrames,
            timed ? FramesIn(kReportedFramesApart, header.fps_numerator, header.fps_denominator)
                  : int(kReportedFramesApart * kStretchBridgeFrames));
    }
}

void Findings::Add(const FrameJob& job, const uint8_t* source) {
    log_.frames.push_back(
        {job.number, FrameTime(job.time, job.number, log_.rate_numerator, log_.rate_denominator),
         job.counts});
    // The time is read back from the record just pushed, so the push comes first.
    if (most_combed_)
        most_combed_->Offer(job, source, size_t(header_.frame_bytes()), log_.frames.back().time);
}

AnalysisSummary Findings::Summary() const {
    return Summarize(log_, options_.min_share.value_or(kDefaultMinShare));
}

std::vector<KeptFrame> Findings::TakeMostCombed() {
    return most_combed_ ? most_combed_->Take() : std::vector<KeptFrame>{};
}

}  // namespace cli

// What an analysis makes of a run's per-frame counts: the share of each
// frame selected, its spread over the frames, the stretches of frames where
// it stays above a share, and a verdict, as the summary, the JSON and the
// report give them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/frame_counts.h"

namespace cli {

// Of --min-share: a frame whose selection is above this per cent of its
// macropixels is in a stretch.
inline constexpr double kDefaultMinShare = 1.0;
// Frames below the share between two stretches that are this close (in
// seconds of frames) join them: a stretch is what a viewer sees as one
// scene of comb, not each run of frames that a still moment breaks.
inline constexpr double kStretchBridgeSeconds = 1.0;
// The frames bridged where the rate is not known.
inline constexpr int kStretchBridgeFrames = 25;
// The stretches the summary lists, the longest; the JSON and the report have
// them all.
inline constexpr size_t kListedStretches = 5;

struct FrameRecord {
    int number = 0;  // in the stream, from 0
    // Seconds from the start of the video: a media file's timestamp, else
    // from the rate; none where neither is known.
    std::optional<double> time;
    kestrova::FrameCounts counts;  // of the frame as the run filtered it
};

// A frame's time in seconds: its timestamp where the source has one, else
// from the stream's rate (numerator / denominator frames a second); none
// where neither is known (a rate of 0 / 0).
std::optional<double> FrameTime(const std::optional<double>& timestamp, int number,
                                unsigned rate_numerator, unsigned rate_denominator);

// The frames that last about `seconds` at a known rate (numerator /
// denominator frames a second, both above 0): at least 1, at most INT_MAX.
int FramesIn(double seconds, unsigned rate_numerator, unsigned rate_denominator);

// The frames a run saw, with what is fixed for all of them.
struct AnalysisLog {
    int width = 0;
    int height = 0;
    // Frames per second as numerator / denominator; 0 / 0 where not known.
    unsigned rate_numerator = 0;
    unsigned rate_denominator = 0;
    std::vector<FrameRecord> frames;  // in stream order

    int64_t macropixels() const { return int64_t{width / 2} * height; }
    // A frame's share selected, in per cent.
    double Share(const FrameRecord& frame) const;
    // When `frame` ends: its time and a frame's duration at the rate (its
    // time alone where the rate is not known).
    std::optional<double> EndOf(const FrameRecord& frame) const;
};

// A run of frames above the share, gaps of up to the bridge included.
struct Stretch {
    int first = 0;  // frame numbers, inclusive
    int last = 0;
    // When its first frame starts and its last one ends (its time and a
    // frame's duration at the rate, where that is known).
    std::optional<double> start;
    std::optional<double> end;
    double mean_share = 0;  // over all its frames, in per cent
    double max_share = 0;

    int frames() const { return last - first + 1; }
};

struct AnalysisSummary {
    double min_share = kDefaultMinShare;
    int64_t frames = 0;
    int64_t frames_selected = 0;  // with any macropixel selected
    int64_t frames_above = 0;     // above min_share
    int64_t frames_in_stretches = 0;
    kestrova::FrameCounts totals;
    // Of the per-frame shares, in per cent: the mean, the 95th percentile
    // (nearest rank) and the largest, first at max_frame.
    double mean_share = 0;
    double p95_share = 0;
    double max_share = 0;
    int max_frame = 0;
    std::optional<double> max_time;
    std::vector<Stretch> stretches;  // in stream order
};

// The summary of `log` for stretches above `min_share` per cent.
AnalysisSummary Summarize(const AnalysisLog& log, double min_share);

// "01:02:03.45" (hundredths rounded down), "01:02:03" without fractions
// (the nearest second), or "frame N" where the time is not known.
std::string Timecode(const std::optional<double>& seconds, int frame, bool fractions = true);

// The one line that says whether the frames are worth filtering: "comb in 62
// % of frames, mostly 00:01:02–00:03:40: worth filtering", "no comb found
// with these parameters: nothing to filter", or, for a selection that stays
// below the share, "little to filter"; "no frames to analyse" for none.
std::string Verdict(const AnalysisSummary& summary);

// The summary a person reads: a few lines, each ending in a newline, the
// verdict last. `name` is the input as messages name it.
std::string SummaryText(const AnalysisLog& log, const AnalysisSummary& summary,
                        const std::string& name);

// A --min-share as the summary gives it: "1 %", "0.5 %".
std::string MinShare(double share);

// The longest stretches, at most `count`, in stream order.
std::vector<Stretch> LongestStretches(std::span<const Stretch> stretches, size_t count);

}  // namespace cli

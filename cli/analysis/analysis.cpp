/*
 * Turns the per-frame counts of a run into shares, statistics, stretches and the text a person
 * reads. Summarize goes over the log once for totals and the maximum, picks the 95th percentile,
 * then goes over it again to join frames above the share into stretches. Verdict and SummaryText
 * work from the finished summary, and SummaryText also takes the size and the times from the log.
 * Unknown rates and times are carried along as 0 or nullopt, and the text then falls back to frame
 * numbers or leaves the time out.
 */
#include "cli/analysis/analysis.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace cli {

namespace {

// The verdict gives a stretch this long or longer in whole seconds.
constexpr double kWholeSeconds = 10;

// The frames below the share a stretch bridges.
int BridgeFrames(const AnalysisLog& log) {
    // FramesIn divides by the denominator and needs a known rate, so the fixed count stands in
    // when either half is 0.
    if (log.rate_numerator == 0 || log.rate_denominator == 0) return kStretchBridgeFrames;
    return FramesIn(kStretchBridgeSeconds, log.rate_numerator, log.rate_denominator);
}

std::string Percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, share >= 10 || share == 0 ? "%.1f %%" : "%.2f %%", share);
    return text;
}

}  // namespace

std::string MinShare(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%g %%", share);
    return text;
}

// At 1920x1080 there are 960 * 1080 = 1036800 macropixels, so 10368 selected is 1 %. A log with no
// macropixels gives 0 instead of dividing by zero.
double AnalysisLog::Share(const FrameRecord& frame) const {
    const int64_t all = macropixels();
    return all > 0 ? 100.0 * double(frame.counts.selected) / double(all) : 0.0;
}

int FramesIn(double seconds, unsigned rate_numerator, unsigned rate_denominator) {
    const double frames = std::round(seconds * rate_numerator / rate_denominator);
    // Clamped while still a double, because converting a value outside int's range is undefined.
    // One second at 30000/1001 is 29.97 frames, rounded to 30.
    return int(std::clamp(frames, 1.0, double(std::numeric_limits<int>::max())));
}

std::optional<double> FrameTime(const std::optional<double>& timestamp, int number,
                                unsigned rate_numerator, unsigned rate_denominator) {
    if (timestamp) return timestamp;
    if (rate_numerator == 0 || rate_denominator == 0) return std::nullopt;
    // The cast comes first so that the whole expression is in floating point: frame 30 at
    // 30000/1001 starts at 1.001 s, where integer division would give 1.
    return double(number) * rate_denominator / rate_numerator;
}

std::optional<double> AnalysisLog::EndOf(const FrameRecord& frame) const {
    if (!frame.time) return std::nullopt;
    if (rate_numerator == 0 || rate_denominator == 0) return frame.time;
    return *frame.time + double(rate_denominator) / rate_numerator;
}

AnalysisSummary Summarize(const AnalysisLog& log, double min_share) {
    AnalysisSummary summary;
    summary.min_share = min_share;
    summary.frames = int64_t(log.frames.size());
    // Returning here keeps the mean from dividing by zero and the percentile's rank from being 0,
    // which would index before the first share.
    if (log.frames.empty()) return summary;

    std::vector<double> shares;
    shares.reserve(log.frames.size());
    double sum = 0;
    for (const FrameRecord& frame : log.frames) {
        const double share = log.Share(frame);
        shares.push_back(share);
        sum += share;
        summary.totals += frame.counts;
        summary.frames_selected += frame.counts.selected > 0;
        summary.frames_above += share > min_share;
        // The first frame is taken whatever its share, so max_frame and max_time name a real frame
        // even if nothing is selected. The strict comparison keeps the earliest of equal maxima.
        if (&frame == &log.frames.front() || share > summary.max_share) {
            summary.max_share = share;
            summary.max_frame = frame.number;
            summary.max_time = frame.time;
        }
    }
    summary.mean_share = sum / double(shares.size());
    // Nearest rank: the smallest share that at least 95 % of the frames
    // are at or below.
    const size_t rank = size_t(std::ceil(0.95 * double(shares.size())));
    // Puts the wanted element in its sorted place and leaves the rest in no useful order: of 30
    // shares, the rank is 29 and the index 28. The shares no longer match the frames after this,
    // so the stretches below ask the log again.
    std::nth_element(shares.begin(), shares.begin() + ptrdiff_t(rank - 1), shares.end());
    summary.p95_share = shares[rank - 1];

    // Runs of frames above the share, joined across gaps of up to `bridge`
    // frames below it.
    const int bridge = BridgeFrames(log);
    std::optional<Stretch> open;
    size_t open_at = 0;  // the index of its first frame
    size_t last_above = 0;
    // Ends the open stretch at the last frame above the share, not at the current one, so frames
    // below the share that trail it are left out. The bridged ones inside count towards its mean
    // and towards frames_in_stretches, which can therefore exceed frames_above.
    const auto close = [&] {
        Stretch stretch = *open;
        stretch.last = log.frames[last_above].number;
        stretch.end = log.EndOf(log.frames[last_above]);
        double stretch_sum = 0;
        for (size_t i = open_at; i <= last_above; ++i) {
            stretch_sum += log.Share(log.frames[i]);
            stretch.max_share = std::max(stretch.max_share, log.Share(log.frames[i]));
        }
        stretch.mean_share = stretch_sum / double(last_above - open_at + 1);
        summary.frames_in_stretches += stretch.frames();
        summary.stretches.push_back(stretch);
        open.reset();
    };
    for (size_t i = 0; i < log.frames.size(); ++i) {
        const FrameRecord& frame = log.frames[i];
        if (log.Share(frame) <= min_share) continue;
        // With a bridge of 25, frames 10 and 36 have 25 frames between them and join; 10 and 37
        // have 26 and split. This must run before last_above moves on, since close() reads it as
        // the end of the old stretch.
        if (open && frame.number - log.frames[last_above].number - 1 > bridge) close();
        if (!open) {
            open = Stretch{};
            open->first = frame.number;
            open->start = frame.time;
            open_at = i;
        }
        last_above = i;
    }
    // A stretch that reaches the end of the log has no later frame to close it.
    if (open) close();
    return summary;
}

std::string Timecode(const std::optional<double>& seconds, int frame, bool fractions) {
    if (!seconds) return "frame " + std::to_string(frame);
    // A time before the start of the video shows as zero, which keeps minus signs out of the
    // fields.
    const double at = std::max(*seconds, 0.0);
    char text[48];
    if (fractions) {
        // In hundredths, rounded down so that a time never shows past its
        // frame's.
        const int64_t hundredths = int64_t(std::floor(at * 100 + 1e-6));
        const int64_t whole = hundredths / 100;
        std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%02" PRId64,
                      whole / 3600, whole / 60 % 60, whole % 60, hundredths % 100);
    } else {
        // Rounded before it is split, so that the carry reaches the minutes: 59.6 s shows as
        // 00:01:00, not 00:00:60.
        const auto whole = int64_t(std::llround(at));
        std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, whole / 3600,
                      whole / 60 % 60, whole % 60);
    }
    return text;
}

// Works on a copy, so the caller's stretches keep their order. The tie rule relies on the input
// being in stream order, which the stable sort preserves between stretches of equal length.
std::vector<Stretch> LongestStretches(std::span<const Stretch> stretches, size_t count) {
    std::vector<Stretch> longest(stretches.begin(), stretches.end());
    // The longest first, the earlier of two as long; then back in order.
    std::stable_sort(longest.begin(), longest.end(),
                     [](const Stretch& a, const Stretch& b) { return a.frames() > b.frames(); });
    if (longest.size() > count) longest.resize(count);
    std::sort(longest.begin(), longest.end(),
              [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
    return longest;
}

std::string Verdict(const AnalysisSummary& summary) {
    // The order of these tests matters: no frames must be ruled out before the division by
    // summary.frames, and no stretches before longest.front() is read.
    if (summary.frames == 0) return "no frames to analyse";
    if (summary.frames_selected == 0)
        return "no comb found with these parameters: nothing to filter";
    if (summary.stretches.empty())
        return "a little comb in " + std::to_string(summary.frames_selected) + " of " +
               std::to_string(summary.frames) + " frames, none above " +
               MinShare(summary.min_share) + " of the frame: little to filter";
    const std::vector<Stretch> longest = LongestStretches(summary.stretches, 1);
    const Stretch& main = longest.front();
    // Whole seconds, but for a stretch too short to show in them.
    const bool whole = main.start && main.end && *main.end - *main.start >= kWholeSeconds;
    const std::string where =
        main.start && main.end
            ? Timecode(main.start, main.first, !whole) + "\u2013" +
                  Timecode(main.end, main.last, !whole)
            : "frames " + std::to_string(main.first) + "\u2013" + std::to_string(main.last);
    // Counts the frames above the share, not the bridged ones. One frame in 300 is 0.33 %, which
    // would print as "0 %", hence the "under 1 %" below.
    const double share = 100.0 * double(summary.frames_above) / double(summary.frames);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.0f %%", share);
    return std::string("comb in ") + (share < 0.5 ? "under 1 %" : percent) + " of frames, " +
           (summary.stretches.size() == 1 ? "in " : "mostly ") + where + ": worth filtering";
}

std::string SummaryText(const AnalysisLog& log, const AnalysisSummary& summary,
                        const std::string& name) {
    std::string text = name + ": " + std::to_string(summary.frames) + " frames of " +
                       std::to_string(log.width) + "x" + std::to_string(log.height);
    // Both ends need a time. The frame number 0 passed to Timecode is just the fallback for an
    // unknown time and cannot show here.
    if (!log.frames.empty() && log.frames.front().time && log.frames.back().time)
        text += ", " + Timecode(log.frames.front().time, 0) + " to " +
                Timecode(log.EndOf(log.frames.back()), 0);
    text += "\n";
    // Leaves before the percentages below, which divide by the number of frames.
    if (summary.frames == 0) return text + "verdict: " + Verdict(summary) + "\n";
    char line[256];
    std::snprintf(
        line, sizeof line,
        "  frames with a selection: %" PRId64 " (%.1f %%), above %s: %" PRId64 " (%.1f %%)\n",
        summary.frames_selected, 100.0 * double(summary.frames_selected) / double(summary.frames),
        MinShare(summary.min_share).c_str(), summary.frames_above,
        100.0 * double(summary.frames_above) / double(summary.frames));
    text += line;
    text += "  selected per frame: mean " + Percent(summary.mean_share) + ", 95th percentile " +
            Percent(summary.p95_share) + ", most " + Percent(summary.max_share);
    // With nothing selected the maximum is 0 and max_frame is merely the first frame, so no frame
    // is named.
    if (summary.max_share > 0)
        text += " (frame " + std::to_string(summary.max_frame) +
                (summary.max_time ? ", " + Timecode(summary.max_time, 0) : "") + ")";
    text += "\n";
    // This percentage includes bridged frames, so it can be higher than the one given above for
    // frames over the share.
    std::snprintf(line, sizeof line, "  stretches above %s: %zu, %" PRId64 " frames (%.1f %%)%s\n",
                  MinShare(summary.min_share).c_str(), summary.stretches.size(),
                  summary.frames_in_stretches,
                  100.0 * double(summary.frames_in_stretches) / double(summary.frames),
                  summary.stretches.empty() ? "" : ":");
    text += line;
    for (const Stretch& stretch : LongestStretches(summary.stretches, kListedStretches)) {
        const std::string span = stretch.start && stretch.end
                                     ? Timecode(stretch.start, stretch.first) + "\u2013" +
                                           Timecode(stretch.end, stretch.last) + "  "
                                     : "";
        std::snprintf(line, sizeof line, "    %sframes %d\u2013%d, mean %s, most %s\n",
                      span.c_str(), stretch.first, stretch.last,
                      Percent(stretch.mean_share).c_str(), Percent(stretch.max_share).c_str());
        text += line;
    }
    // With 7 stretches, 5 are listed and this line says "and 2 shorter ones"; with 5 or fewer it
    // is absent.
    if (summary.stretches.size() > kListedStretches)
        text += "    and " + std::to_string(summary.stretches.size() - kListedStretches) +
                " shorter ones (--json and --report list them all)\n";
    return text + "verdict: " + Verdict(summary) + "\n";
}

}  // namespace cli

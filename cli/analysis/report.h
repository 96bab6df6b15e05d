// The --report file: one HTML page that needs nothing beside it (no script,
// no font, no file or address it loads; its pictures are inside it), with
// the summary and the verdict, a timeline of the share selected per frame
// with the stretches marked, the most combed frames as thumbnails and the
// command line that made it. The timeline bins the frames, so that its size
// does not grow with the length of the video.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/analysis/analysis.h"

namespace cli {

// The timeline's bins at most: one for each unit of its width.
inline constexpr int kTimelineBins = 900;
// The stretches the report's table lists, the longest; the JSON has them all.
inline constexpr size_t kReportedStretches = 50;

struct Thumbnail {
    int frame = 0;
    std::optional<double> time;
    double share = 0;          // selected, in per cent
    std::vector<uint8_t> png;  // source | result | selection, as --preview draws them
    std::string area;          // what of the frame it shows, as --preview names it
};

struct ReportContents {
    const AnalysisLog* log = nullptr;
    const AnalysisSummary* summary = nullptr;
    std::string input;         // as messages name it
    std::string command_line;  // as a shell takes it
    std::string version;       // of the command
    std::vector<Thumbnail> thumbnails;
    bool analysis_only = true;     // an --analyze run, not a filtering one
    bool thumbnails_built = true;  // false in a build that does not draw them
};

// `text` with &, <, >, " and ' as HTML entities.
std::string HtmlEscaped(const std::string& text);
// `bytes` in base64 (RFC 4648), padded.
std::string Base64(const std::vector<uint8_t>& bytes);

// The timeline alone: an inline <svg> element.
std::string TimelineSvg(const AnalysisLog& log, const AnalysisSummary& summary);

// The whole page.
std::string ReportHtml(const ReportContents& contents);

}  // namespace cli

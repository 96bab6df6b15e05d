// The analysis as JSON, for scripts (--json): the video, the parameters,
// the totals, the verdict, every stretch and every frame. The format is
// docs/analysis.md's ("The analysis as JSON"), version kAnalysisJsonVersion;
// fields are only ever added to it.
#pragma once

#include <string>
#include <string_view>

#include "cli/analysis/analysis.h"
#include "cli/options.h"
#include "y4m/y4m.h"

namespace cli {

inline constexpr int kAnalysisJsonVersion = 1;

// `text` as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD.
std::string JsonString(std::string_view text);
// A number as JSON has it: finite, in the shortest of %.6g and the given
// decimals; null for none.
std::string JsonNumber(const std::optional<double>& value, int decimals);

// Writes the document to `fd` in pieces, as it is made; `described` names
// the file in errors. Throws std::system_error (y4m::BrokenPipe on a pipe
// whose reader has gone).
void WriteAnalysisJson(int fd, const std::string& described, const AnalysisLog& log,
                       const AnalysisSummary& summary, const y4m::Header& header,
                       const Options& options);

}  // namespace cli

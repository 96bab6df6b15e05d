// The --stats file: a line per frame written, as CSV or, for a name ending
// in .jsonl, as JSON Lines, kept in memory and written out in large pieces,
// and committed together with OUTPUT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/output/output_file.h"
#include "core/frame_counts.h"

namespace cli {

class StatsFile {
  public:
    // `macropixels` is a frame's number of them; the share is of the
    // selected count with `checkmode`, else of the changed. `with_damaged`
    // adds a column (a field), "damaged": 1 (true) for a frame decoded from
    // damaged data (a media INPUT's).
    StatsFile(const OutputTarget& target, bool checkmode, int64_t macropixels, bool with_damaged);

    // Whether a --stats file of this name is JSON Lines: its name ends in
    // .jsonl, in any case.
    static bool NamesJsonLines(const std::string& name);

    // The line of frame N at `time` (seconds; none where not known):
    // "N,TIME,SELECTED,CHANGED,PERCENT", then ",DAMAGED" with that column, or
    // its JSON object.
    void Add(int frame, const std::optional<double>& time, const kestrova::FrameCounts& counts,
             bool damaged);
    // Writes what is left. Throws std::system_error (BrokenPipe on a pipe
    // whose reader has gone).
    void Flush();
    // The file, to commit once flushed.
    OutputFile& file() { return file_; }

  private:
    OutputFile file_;
    const bool json_lines_;
    const bool checkmode_;
    const int64_t macropixels_;
    const bool with_damaged_;
    std::string pending_;
};

}  // namespace cli

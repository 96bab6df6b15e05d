// The --stats file: a CSV line per frame written, kept in memory and written
// out in large pieces, and committed together with OUTPUT.
#pragma once

#include <cstdint>
#include <string>

#include "cli/output/output_file.h"

namespace cli {

class StatsFile {
  public:
    // `what` heads the count's column ("changed", "selected"); `macropixels`
    // is a frame's number of them, for the share. `with_damaged` adds a
    // fourth column, "damaged", 1 for a frame decoded from damaged data (a
    // media INPUT's).
    StatsFile(const OutputTarget& target, const char* what, int64_t macropixels, bool with_damaged);

    // "N,COUNT,PERCENT" for frame N, then ",DAMAGED" with the fourth column.
    void Add(int frame, int64_t counted, bool damaged);
    // Writes what is left. Throws std::system_error (BrokenPipe on a pipe
    // whose reader has gone).
    void Flush();
    // The file, to commit once flushed.
    OutputFile& file() { return file_; }

  private:
    OutputFile file_;
    int64_t macropixels_;
    bool with_damaged_;
    std::string pending_;
};

}  // namespace cli

// The --stats file: a CSV line per frame written, kept in memory and written
// out in large pieces, and committed with the run like OUTPUT.
#pragma once

#include <cstdint>
#include <string>

#include "cli/output/output_file.h"

namespace cli {

class StatsFile {
  public:
    // `what` heads the count's column ("changed", "selected"); `macropixels`
    // is a frame's number of them, for the share.
    StatsFile(const OutputTarget& target, const char* what, int64_t macropixels);

    // "N,COUNT,PERCENT" for frame N.
    void Add(int frame, int64_t counted);
    // Writes what is left and commits the file. Throws std::system_error.
    void Commit();

  private:
    void Flush();

    OutputFile file_;
    int64_t macropixels_;
    std::string pending_;
};

}  // namespace cli

// The benchmark's summary: each stage and the whole frame as a multiple of
// one hot memcpy of the frame, a table per kernel level with a column per
// material, printed once every benchmark has run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

// Reports as the console does and keeps the x_memcpy counter of every
// benchmark named STAGE/LEVEL/MATERIAL; with --benchmark_repetitions, the
// median of the repetitions.
class StageTableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // The tables, on standard output: levels, stages and materials in the
    // order they first ran, "frame" shown as "whole frame", "planar8" and
    // "planar10" as "planar 8-bit" and "planar 10-bit", and the module's
    // "get_frame" as "GetFrame".
    void PrintTables() const;

  private:
    struct Cell {
        double x_memcpy = 0;
        bool median = false;  // an aggregate's, which a repetition does not replace
    };
    std::vector<std::string> levels_, stages_, materials_;
    std::map<std::pair<std::string, std::string>, std::map<std::string, Cell>> cells_;
};

}  // namespace bench_support

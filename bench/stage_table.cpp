/*
 * Collects one benchmark figure per stage, level and material while the benchmarks run, and prints
 * them as tables afterwards. ReportRuns passes the runs to the console reporter, then files the
 * x_memcpy counter of those whose name has three parts. PrintTables reads what was kept, so it has
 * to come after the last ReportRuns. The map sorts its keys, so three separate name lists hold the
 * order of first appearance.
 */
#include "bench/stage_table.h"

#include <algorithm>
#include <cstdio>

namespace bench_support {

namespace {

void AddOnce(std::vector<std::string>& names, const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// "blend/avx2/sd-woven" as its three parts; false for another shape.
bool SplitName(const std::string& name, std::string& stage, std::string& level,
               std::string& material) {
    // For "blend/avx2/sd-woven" the slashes are at 5 and 10, so the level is the 4 characters from
    // 6. The outputs are left untouched when the shape is wrong.
    const size_t first = name.find('/');
    const size_t second = first == std::string::npos ? first : name.find('/', first + 1);
    if (second == std::string::npos || name.find('/', second + 1) != std::string::npos)
        return false;
    stage = name.substr(0, first);
    level = name.substr(first + 1, second - first - 1);
    material = name.substr(second + 1);
    return true;
}

// How the tables name a stage or a level of the benchmarks' names.
const char* Shown(const std::string& name) {
    if (name == "frame") return "whole frame";
    if (name == "planar8") return "planar 8-bit";
    if (name == "planar10") return "planar 10-bit";
    if (name == "get_frame") return "GetFrame";
    if (name == "module") return "module (the CPU's level, through the host)";
    return name.c_str();
}

}  // namespace

void StageTableReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the mean and the other aggregates arrive here too; of the aggregates,
        // the median alone may fill a cell.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        const auto counter = run.counters.find("x_memcpy");
        std::string stage, level, material;
        if (counter == run.counters.end() ||
            !SplitName(run.run_name.function_name, stage, level, material))
            continue;
        Cell& cell = cells_[{level, stage}][material];
        // A new cell starts with median false, so its first run gets in; a later plain run
        // overwrites a plain one but not a median.
        if (cell.median && !median) continue;
        cell = {counter->second.value, median};
        AddOnce(levels_, level);
        AddOnce(stages_, stage);
        AddOnce(materials_, material);
    }
}

void StageTableReporter::PrintTables() const {
    std::printf(
        "\nTime per frame as a multiple of one hot memcpy of the frame (lower is faster)\n");
    for (const std::string& level : levels_) {
        std::printf("\n%s\n%-16s", Shown(level), "");
        for (const std::string& material : materials_)
            std::printf(" %10s", material.c_str());
        std::printf("\n");
        for (const std::string& stage : stages_) {
            // Looked up with find, as a level may lack a stage: that row is left out, while a
            // missing material prints "-" to keep the columns aligned.
            const auto row = cells_.find({level, stage});
            if (row == cells_.end()) continue;
            std::printf("  %-14s", Shown(stage));
            for (const std::string& material : materials_) {
                const auto cell = row->second.find(material);
                if (cell == row->second.end())
                    std::printf(" %10s", "-");
                else
                    std::printf(" %10.2f", cell->second.x_memcpy);
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

}  // namespace bench_support

#include "cli/output/stats_file.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "y4m/io.h"

namespace cli {

namespace {

constexpr size_t kFlushBytes = 64 * 1024;

}  // namespace

StatsFile::StatsFile(const OutputTarget& target, bool checkmode, int64_t macropixels)
    : file_(target),
      json_lines_(NamesJsonLines(target.name)),
      checkmode_(checkmode),
      macropixels_(macropixels) {
    if (!json_lines_) pending_ = "frame,time,selected,changed,percent\n";
}

bool StatsFile::NamesJsonLines(const std::string& name) {
    constexpr std::string_view kSuffix = ".jsonl";
    if (name.size() < kSuffix.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - kSuffix.size());
    for (size_t i = 0; i < kSuffix.size(); ++i)
        if (std::tolower(uint8_t(tail[i])) != kSuffix[i]) return false;
    return true;
}

void StatsFile::Add(int frame, const std::optional<double>& time,
                    const kestrova::FrameCounts& counts) {
    const int64_t counted = checkmode_ ? counts.selected : counts.changed;
    const double percent = macropixels_ > 0 ? 100.0 * double(counted) / double(macropixels_) : 0.0;
    char seconds[32] = "";
    if (time) std::snprintf(seconds, sizeof seconds, "%.6f", *time);
    char line[192];
    const int length =
        json_lines_ ? std::snprintf(line, sizeof line,
                                    "{\"frame\": %d, \"time\": %s, \"selected\": %" PRId64
                                    ", \"changed\": %" PRId64 ", \"percent\": %.4f}\n",
                                    frame, time ? seconds : "null", counts.selected, counts.changed,
                                    percent)
                    : std::snprintf(line, sizeof line, "%d,%s,%" PRId64 ",%" PRId64 ",%.4f\n",
                                    frame, seconds, counts.selected, counts.changed, percent);
    pending_.append(line, size_t(length));
    if (pending_.size() >= kFlushBytes) Flush();
}

void StatsFile::Flush() {
    y4m::WriteAll(file_.fd(), pending_.data(), pending_.size(), file_.described());
    pending_.clear();
}

}  // namespace cli

/*
 * Turns each frame's counts into a line of text and gathers the lines in pending_, so that the
 * file sees few large writes. The constructor picks the format from the name and queues the CSV
 * header; Add appends and calls Flush when enough has piled up. Nothing flushes at destruction, so
 * the caller must call Flush before committing file().
 */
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

StatsFile::StatsFile(const OutputTarget& target, bool checkmode, int64_t macropixels,
                     bool with_damaged)
    : file_(target),
      json_lines_(NamesJsonLines(target.name)),
      checkmode_(checkmode),
      macropixels_(macropixels),
      with_damaged_(with_damaged) {
    // JSON Lines name their fields in every object, so only CSV gets a header.
    if (!json_lines_)
        pending_ = std::string("frame,time,selected,changed,percent") +
                   (with_damaged ? ",damaged" : "") + "\n";
}

bool StatsFile::NamesJsonLines(const std::string& name) {
    constexpr std::string_view kSuffix = ".jsonl";
    // Without this check the subtraction below would wrap for a name shorter than the suffix.
    if (name.size() < kSuffix.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - kSuffix.size());
    // tolower needs an unsigned char's value; "RUN.JSONL" matches too.
    for (size_t i = 0; i < kSuffix.size(); ++i)
        if (std::tolower(uint8_t(tail[i])) != kSuffix[i]) return false;
    return true;
}

void StatsFile::Add(int frame, const std::optional<double>& time,
                    const kestrova::FrameCounts& counts, bool damaged) {
    const int64_t counted = checkmode_ ? counts.selected : counts.changed;
    // 5 changed of 2000 macropixels is 0.2500; a frame of none gives 0, not a division by zero.
    const double percent = macropixels_ > 0 ? 100.0 * double(counted) / double(macropixels_) : 0.0;
    // Stays empty for an unknown time: CSV then has an empty field, as in "7,,12,5,0.2500", and
    // JSON null.
    char seconds[32] = "";
    if (time) std::snprintf(seconds, sizeof seconds, "%.6f", *time);
    const char* damage = !with_damaged_ ? ""
                         : json_lines_  ? (damaged ? ", \"damaged\": true" : ", \"damaged\": false")
                                        : (damaged ? ",1" : ",0");
    // Must hold the longest line: snprintf returns the untruncated length, and the append below
    // trusts it.
    char line[224];
    const int length =
        json_lines_
            ? std::snprintf(line, sizeof line,
                            "{\"frame\": %d, \"time\": %s, \"selected\": %" PRId64
                            ", \"changed\": %" PRId64 ", \"percent\": %.4f%s}\n",
                            frame, time ? seconds : "null", counts.selected, counts.changed,
                            percent, damage)
            : std::snprintf(line, sizeof line, "%d,%s,%" PRId64 ",%" PRId64 ",%.4f%s\n", frame,
                            seconds, counts.selected, counts.changed, percent, damage);
    pending_.append(line, size_t(length));
    if (pending_.size() >= kFlushBytes) Flush();
}

void StatsFile::Flush() {
    y4m::WriteAll(file_.fd(), pending_.data(), pending_.size(), file_.described());
    pending_.clear();
}

}  // namespace cli

#include "cli/output/stats_file.h"

#include <cinttypes>
#include <cstdio>

#include "y4m/io.h"

namespace cli {

namespace {

constexpr size_t kFlushBytes = 64 * 1024;

}  // namespace

StatsFile::StatsFile(const OutputTarget& target, const char* what, int64_t macropixels,
                     bool with_damaged)
    : file_(target), macropixels_(macropixels), with_damaged_(with_damaged) {
    pending_ = std::string("frame,") + what + ",percent" + (with_damaged ? ",damaged" : "") + "\n";
}

void StatsFile::Add(int frame, int64_t counted, bool damaged) {
    char line[96];
    const int length =
        std::snprintf(line, sizeof line, "%d,%" PRId64 ",%.4f%s\n", frame, counted,
                      macropixels_ > 0 ? 100.0 * double(counted) / double(macropixels_) : 0.0,
                      !with_damaged_ ? ""
                      : damaged      ? ",1"
                                     : ",0");
    pending_.append(line, size_t(length));
    if (pending_.size() >= kFlushBytes) Flush();
}

void StatsFile::Flush() {
    y4m::WriteAll(file_.fd(), pending_.data(), pending_.size(), file_.described());
    pending_.clear();
}

}  // namespace cli

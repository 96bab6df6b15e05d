// Progress on standard error while frames are filtered, notes beside it, and
// the closing line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class Progress {
  public:
    // `total` is 0 when the number of frames is not known.
    Progress(bool show, int64_t total);

    void Update(int64_t frames_done);
    // Clears the progress line.
    void Finish();
    double seconds() const;

  private:
    using Clock = std::chrono::steady_clock;

    bool show_;
    int64_t total_;
    Clock::time_point start_;
    Clock::time_point last_shown_;
};

// Writes "kestrova: TEXT" on standard error, from any thread: a progress
// line that is shown is cleared first, and drawn again at its next update.
void PrintNote(const std::string& text);

// The closing line, after "kestrova: ": frames, geometry, time, speed, the
// threads that filtered (and the default they were lowered from for memory,
// when `lowered_from` is not 0) and the share of macropixels `counted` of
// `macropixels`, called `what` ("changed").
std::string Summary(int64_t frames, int width, int height, double seconds, int threads,
                    int lowered_from, int64_t counted, int64_t macropixels, const char* what);

// An analysis's closing line: "analysed 300 frames of 720x480 in 0.52 s
// (576.9 fps, 4 threads)", the lowering as in Summary.
std::string AnalysisClosing(int64_t frames, int width, int height, double seconds, int threads,
                            int lowered_from);

}  // namespace cli

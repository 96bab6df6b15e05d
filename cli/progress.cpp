/*
 * Keeps one status line on standard error while frames are filtered, and builds the text of the
 * closing lines. Update redraws the line over itself; Finish and PrintNote wipe it. These three
 * share a file-wide mutex and flag, so a note from another thread cannot land in the middle of the
 * line. Summary and AnalysisClosing print nothing: they return strings built on one common helper.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>

namespace cli {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(250);

// Standard error's lines: the progress line and the notes that interrupt it.
std::mutex g_terminal;
// Read and written only with g_terminal held; all Progress objects share it.
bool g_line_shown = false;  // the progress line is on the terminal

}  // namespace

Progress::Progress(bool show, int64_t total)
    : show_(show), total_(total), start_(Clock::now()), last_shown_(start_) {}

double Progress::seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void Progress::Update(int64_t frames_done) {
    if (!show_) return;
    const Clock::time_point now = Clock::now();
    const std::lock_guard<std::mutex> lock(g_terminal);
    // A line still shown is redrawn at most every 250 ms; after a note has wiped it, the next call
    // draws at once.
    if (g_line_shown && now - last_shown_ < kInterval) return;
    last_shown_ = now;
    g_line_shown = true;
    const double elapsed = seconds();
    // 0 while no time has passed, which also selects the shorter line without an estimate.
    const double fps = elapsed > 0 ? double(frames_done) / elapsed : 0;
    if (total_ > 0 && fps > 0) {
        // At 100 of 300 frames in 2 s, fps is 50 and 200 / 50 gives 4 s left. The max holds the
        // estimate at 0 if more frames come than total_ said.
        const double left = double(std::max<int64_t>(total_ - frames_done, 0)) / fps;
        std::fprintf(stderr,
                     "\rkestrova: frame %" PRId64 " of %" PRId64 ", %.1f fps, %.0f s left \033[K",
                     frames_done, total_, fps, left);
    } else {
        std::fprintf(stderr, "\rkestrova: frame %" PRId64 ", %.1f fps\033[K", frames_done, fps);
    }
    std::fflush(stderr);
}

void Progress::Finish() {
    const std::lock_guard<std::mutex> lock(g_terminal);
    if (g_line_shown) std::fputs("\r\033[K", stderr);
    g_line_shown = false;
}

void PrintNote(const std::string& text) {
    const std::lock_guard<std::mutex> lock(g_terminal);
    if (g_line_shown) std::fputs("\r\033[K", stderr);
    g_line_shown = false;
    std::fprintf(stderr, "kestrova: %s\n", text.c_str());
}

namespace {

// "300 frames of 720x480 in 0.52 s (576.9 fps, 4 threads)"
std::string FramesTimed(int64_t frames, int width, int height, double seconds, int threads,
                        int lowered_from) {
    char lowered[64] = "";
    if (lowered_from > 0)
        std::snprintf(lowered, sizeof lowered, ", lowered from %d for memory", lowered_from);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%" PRId64 " frames of %dx%d in %.2f s (%.1f fps, %d thread%s%s)", frames, width,
                  height, seconds, seconds > 0 ? double(frames) / seconds : 0.0, threads,
                  threads == 1 ? "" : "s", lowered);
    return line;
}

}  // namespace

std::string Summary(int64_t frames, int width, int height, double seconds, int threads,
                    int lowered_from, int64_t counted, int64_t macropixels, const char* what) {
    char share[96];
    // 50 of 400 macropixels gives 12.50%; with no macropixels the share is 0.00 instead of a
    // division by zero.
    std::snprintf(share, sizeof share, "; %.2f%% of macropixels %s",
                  macropixels > 0 ? 100.0 * double(counted) / double(macropixels) : 0.0, what);
    return FramesTimed(frames, width, height, seconds, threads, lowered_from) + share;
}

std::string AnalysisClosing(int64_t frames, int width, int height, double seconds, int threads,
                            int lowered_from) {
    return "analysed " + FramesTimed(frames, width, height, seconds, threads, lowered_from);
}

}  // namespace cli

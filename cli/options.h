// The kestrova command's options.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/input_error.h"
#include "cli/preview/preview_layout.h"
#include "cli/run/filter_settings.h"
#include "convert/chroma_rows.h"
#include "core/params.h"

namespace cli {

enum class Reporting { kAuto, kQuiet, kProgress };

inline constexpr int kMaxThreads = 32;
// Workers when --threads is not given, or the CPUs the process may run on
// where they are fewer: file to file, four keep up with reading and writing,
// and more only take memory and wait for the input.
inline constexpr int kDefaultThreads = 4;

// The names an option's value may take that the media module knows:
// libavcodec's video encoders, the pixel formats the filter takes as they are.
enum class MediaNames { kNone, kEncoders, kPixelFormats };

struct Options {
    // The filter's parameters the user gave, in the order of the table
    // kestrova::kParams (a bool as 0 or 1); the rest keep the filter's
    // defaults.
    std::array<std::optional<int32_t>, kestrova::kParams.size()> params;
    // Whether the filter paints the selection instead of repairing it.
    bool checkmode() const;

    int threads = 0;         // workers; 0: kDefaultThreads, or the CPUs where they are fewer
    int start = 0;           // the first frame written
    std::optional<int> end;  // the last frame written (inclusive); none: to the end
    // --start and --end as times, in seconds on the video's own clock from
    // its first frame: the first frame shown from start_time on is the first
    // written, and those shown from end_time on are not. The run makes them
    // frame numbers where it can (cli/main.cpp).
    std::optional<double> start_time;
    std::optional<double> end_time;
    std::string stats;                // a line per frame written goes here; "-": standard output
    bool analyze = false;             // count what the filter selects, and write no video
    std::string json;                 // the analysis as JSON goes here; "-": standard output
    std::string report;               // the analysis as an HTML page goes here
    std::optional<double> min_share;  // per cent: frames above it make stretches
    bool no_clobber = false;          // -n: an existing OUTPUT is not replaced
    bool replace = false;             // -y: an existing OUTPUT is replaced without asking
    // --chroma-fields, --chroma-frame: how 4:2:0 chroma rows map to luma
    // rows; none: as the stream says (interlaced by field, progressive by
    // frame).
    std::optional<convert::ChromaRows> chroma_rows;
    // --field-order: how OUTPUT is coded and flagged, 't' (top field first),
    // 'b' or 'p' (progressive); 0: as the source says. The filter is not told.
    char field_order = 0;
    Reporting reporting = Reporting::kAuto;
    bool verbose = false;      // FFmpeg's libraries' own warnings and errors too
    std::string preview;       // PNG to write instead of filtering
    int frame = 0;             // the frame --preview shows
    std::optional<Crop> crop;  // the area --preview shows; none: where the most is selected
    int zoom = 0;              // --preview's enlargement; 0: what fits
    std::string sample;        // where to write the built-in sample
    // kestrova tune: serve the tuning page for INPUT.
    bool tune = false;
    int port = 0;            // the page's port; 0: a free one
    bool open_page = false;  // --open: in the desktop's browser
    // Media files: the video stream read, its conversion, the encoder and
    // the streams left out.
    std::optional<int> video_stream;  // the file's stream index; none: its first video stream
    std::string pix_fmt;              // filter and write in this format; empty: the source's
    std::string codec;                // the video encoder; empty: the container's default
    std::vector<std::pair<std::string, std::string>> codec_options;  // KEY=VALUE, in order
    bool no_audio = false;
    bool no_subtitles = false;
    bool no_data = false;
    bool scale_changes = false;  // --on-change scale: later sizes scaled to the first's

    std::string input;
    std::string output;  // empty with --analyze
    // The arguments as given (without the program's name), for the report.
    std::vector<std::string> arguments;
    bool help = false;
    bool version = false;
    // The row of OptionTable() whose values "--name help" asked to list in
    // the place of a run.
    std::optional<size_t> listing;

    // The rows of OptionTable() (cli/option_table.h) given, each once, in
    // the order first given.
    std::vector<size_t> given;
};

// Throws UsageError naming the problem; an option spelled as ffmpeg
// spells it (-i, -ss, -to, -c:v, -vf, ...) is answered with kestrova's. A
// first argument "tune" is the subcommand (a file of that name is "./tune").
Options ParseOptions(int argc, char** argv);
// The filter's parameters the options give, the defaults for those not given.
kestrova::FilterParams ParamsOf(const Options& options);
// What the run's filter takes of the options.
FilterSettings FilterSettingsOf(const Options& options);
// "75s", "2.5s": a time as --start and --end spell it.
std::string TimeText(double seconds);
// The number of workers a run wants: `threads`, or kDefaultThreads, fewer
// where the process's affinity mask has fewer CPUs (the memory budget,
// cli/memory_budget.h, may lower it).
int WorkerCount(const Options& options);
// The help; `with_preview` in a build that draws previews, which alone
// lists --preview and its options.
std::string UsageText(bool with_preview);

}  // namespace cli

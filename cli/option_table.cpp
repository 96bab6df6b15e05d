/*
 * Holds the table of options that parsing and the help draw on. The filter's parameters fill the
 * first rows, at the same indexes as in kestrova::kParams, and the command's own rows follow. Each
 * row's set function turns the option's text into a field of Options and throws UsageError for
 * text it cannot take, mostly through the parsers at the top. OptionTable builds the table at its
 * first call and hands out a view of it; FindOption and FirstGiven return pointers to its rows,
 * and the numbers in Options::given are row indexes into it.
 */
#include "cli/option_table.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/analysis/analysis.h"
#include "cli/preview/preview_layout.h"
#include "convert/chroma_rows.h"
#include "core/params.h"

namespace cli {

namespace {

using convert::ChromaRows;
using enum HelpGroup;

// "--" + `name` needs an integer, refused naming the option otherwise.
int32_t ParseInteger(const char* name, const char* text) {
    int32_t value = 0;
    const char* end = text + std::strlen(text);
    // from_chars takes neither leading blanks nor a plus sign, and it stops at the first character
    // that does not fit. The whole text has to be used up: "12x" stops at the x and is refused,
    // and so is 3000000000, which is out of range for 32 bits.
    const auto [ptr, error] = std::from_chars(text, end, value);
    if (*text == '\0' || error != std::errc() || ptr != end)
        throw UsageError(std::string("--") + name + " needs an integer, not \"" + text + "\"");
    return value;
}

// W:H:X:Y, the width and height above 0, the place 0 or more.
Crop ParseCrop(const char* text) {
    Crop crop;
    // The order of the pointers is the order of the fields in the text. The loop relies on it: the
    // first two entries are the sizes, which need at least 1, and the last two the place, which
    // may be 0.
    int* const fields[] = {&crop.width, &crop.height, &crop.x, &crop.y};
    const char* at = text;
    const char* const end = text + std::strlen(text);
    for (int i = 0; i < 4; ++i) {
        // Parsing may run to the end of the whole text, and the character it stops at shows
        // whether the field was well formed. For "720:480:0:16" the first three numbers stop at a
        // colon and the fourth at the terminating zero. "720:480:0" is refused at its third field,
        // which stops at the zero where a colon is due.
        const auto [ptr, error] = std::from_chars(at, end, *fields[i]);
        // *end is the string's terminating zero.
        if (error != std::errc() || ptr == at || *ptr != (i < 3 ? ':' : '\0') ||
            *fields[i] < (i < 2 ? 1 : 0))
            throw UsageError(std::string("--crop needs W:H:X:Y, a width and height above 0 and "
                                         "a place of 0 or more, not \"") +
                             text + "\"");
        // Steps over the colon. After the fourth field this is one past the terminating zero, but
        // the loop ends before it is read.
        at = ptr + 1;
    }
    return crop;
}

// A frame number, 0 or more.
int ParseFrame(const char* name, const char* text) {
    // Text that is no integer is refused by ParseInteger with its own message, so only a negative
    // number reaches the check below.
    const int frame = ParseInteger(name, text);
    if (frame < 0)
        throw UsageError(std::string("--") + name + " needs a frame number of 0 or more");
    return frame;
}

// A time: seconds ("75s", "2.5s") or [H:]M:SS with a fraction ("1:02.5").
std::optional<double> ParseTime(std::string_view text) {
    // A bare number such as "75" has neither an s nor a colon and gives nullopt. ParsePosition
    // counts on that to read it as a frame number, and likewise leaves refusing malformed text to
    // its own check.
    double seconds = 0;
    const auto number = [](std::string_view part, double& value) {
        const char* end = part.data() + part.size();
        const auto [ptr, error] = std::from_chars(part.data(), end, value);
        // The part must be used up completely. The comparison with 0 also turns away NaN, which
        // from_chars can read, since every comparison with NaN is false.
        return !part.empty() && error == std::errc() && ptr == end && value >= 0;
    };
    if (text.ends_with('s')) {
        // Only seconds may end in s. A lone "s" leaves an empty part, which number refuses, and so
        // does "1:02s", where parsing stops at the colon.
        if (!number(text.substr(0, text.size() - 1), seconds)) return std::nullopt;
        return seconds;
    }
    const size_t colons = size_t(std::count(text.begin(), text.end(), ':'));
    if (colons < 1 || colons > 2) return std::nullopt;
    // Goes through the parts from left to right, each one multiplying what came before by 60.
    // "1:02.5" gives 1, then 1 * 60 + 2.5 = 62.5; "1:00:30" gives 1, then 60, then 3630.
    for (size_t at = 0, part = 0; part <= colons; ++part) {
        const size_t end = part < colons ? text.find(':', at) : text.size();
        double value = 0;
        // A part before the last has to be whole, as only the seconds may have a fraction. A part
        // after the first has to be below 60, while the first is free: "90:00" is 5400 seconds,
        // but "1:75" is refused.
        if (!number(text.substr(at, end - at), value) ||
            (part < colons && value != double(int64_t(value))) || (part > 0 && value >= 60))
            return std::nullopt;
        seconds = seconds * 60 + value;
        at = end + 1;
    }
    return seconds;
}

// --start or --end: a frame number, or a time.
void ParsePosition(const char* name, const char* text, std::optional<int>& frame,
                   std::optional<double>& time) {
    // The time is tried first, and the form that is found clears the other one. When the option is
    // given twice, a later frame number therefore replaces an earlier time, and the reverse, so
    // that the two are never both set.
    if (const std::optional<double> seconds = ParseTime(text)) {
        time = seconds;
        frame.reset();
        return;
    }
    int32_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, error] = std::from_chars(text, end, value);
    // By now the text is known to be no time, so the message names both forms. It is thrown before
    // either output is changed.
    if (*text == '\0' || error != std::errc() || ptr != end || value < 0)
        throw UsageError(std::string("--") + name +
                         " needs a frame number of 0 or more or a time (75s, 1:02.5), not \"" +
                         text + "\"");
    frame = value;
    time.reset();
}

// The rows of the filter's parameters: an integer takes a value, a bool is a
// flag; the help gives the description and the default.
void AddParameters(std::vector<OptionSpec>& table) {
    // The row number equals the parameter's index as long as these rows go into an empty table,
    // which is why OptionTable calls this before AddCommandOptions.
    for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
        const kestrova::ParamInfo& param = kestrova::kParams[i];
        const bool is_bool = param.type == kestrova::ParamType::kBool;
        // A null value marks a flag, which takes no argument. The set function outlives this loop,
        // so it captures the index and the kind by value.
        table.push_back({
            .name = param.name,
            .value = is_bool ? nullptr : "N",
            .group = kFilter,
            .use = kFiltering | kForTune,
            .help = std::string(param.description) + " (default " +
                    (is_bool ? (param.default_value ? "on" : "off")
                             : std::to_string(param.default_value)) +
                    ")",
            .set =
                [i, is_bool](Options& options, const char* value) {
                    // A flag stores 1 without looking at its value; an integer is parsed under the
                    // parameter's own name, so that a refusal names the option. No range is
                    // checked here.
                    options.params[i] =
                        is_bool ? 1 : ParseInteger(kestrova::kParams[i].name, value);
                },
        });
    }
}

// The command's own options, in the help's order within each group.
//
// To add an option: give it a field in Options (cli/options.h) and a row
// here, where the help is to list it; `set` stores its value and refuses a
// bad one. Its parsing and its lines in the help follow from the row, and
// the tests in tests/cli_test.cpp walk the table (an option whose value
// cannot be 1 gets one in SampleRefusesWhatOnlyFilteringTakes). Its `use`
// flags name the runs it means something to, and `excludes` an option it
// cannot be given with: ParseOptions, and the route checks in cli/main.cpp,
// refuse it elsewhere. A check beyond those goes in ParseOptions, or where
// the run learns what it needs.
void AddCommandOptions(std::vector<OptionSpec>& table) {
    // Designated initialisers have to follow the order in which OptionSpec declares its fields,
    // and a field left out keeps its default. Each row needs a name or a letter, since Spelled
    // builds the option's spelling from one of them.
    const OptionSpec rows[] = {
        {.name = "codec",
         .value = "NAME",
         .group = kMedia,
         .use = kFiltering | kEncoding,
         .help = "the video encoder, any of libavcodec's (default: libx264 at crf 18, coded as "
                 "interlaced, in .mkv, .mp4, .mov and .ts; ffv1 in .avi and .nut); ffv1 keeps "
                 "every macropixel the filter leaves alone exactly; --codec help lists them",
         .media_names = MediaNames::kEncoders,
         .set = [](Options& options, const char* value) { options.codec = value; }},
        {.name = "codec-opt",
         .value = "K=V",
         .group = kMedia,
         .use = kFiltering | kEncoding,
         .help = "an option for the encoder, such as crf=20; repeatable",
         .set =
             [](Options& options, const char* value) {
                 const std::string pair = value;
                 const size_t equals = pair.find('=');
                 // Splits at the first equals sign, so the value may hold more of them:
                 // "x264-params=keyint=30" has the key x264-params and the value keyint=30. "crf="
                 // passes with an empty value, while "=20" and "crf" are refused.
                 if (equals == 0 || equals == std::string::npos)
                     throw UsageError("--codec-opt needs KEY=VALUE, not \"" + pair + "\"");
                 // Appended rather than assigned, so that repeated options are all kept, in the
                 // order given.
                 options.codec_options.emplace_back(pair.substr(0, equals),
                                                    pair.substr(equals + 1));
             }},
        {.name = "pix-fmt",
         .value = "FMT",
         .group = kMedia,
         .use = kFiltering | kMediaFile | kForTune,
         .help = "filter and write the video as FMT, a format the filter takes as it is "
                 "(yuv420p, yuv422p10le, yuv411p, yuyv422, ...: --pix-fmt help lists them), "
                 "converted by libswscale, field by field when interlaced (default: the "
                 "source's format)",
         .media_names = MediaNames::kPixelFormats,
         .set = [](Options& options, const char* value) { options.pix_fmt = value; }},
        {.name = "video-stream",
         .value = "N",
         .group = kMedia,
         .use = kFiltering | kMediaFile | kForTune,
         .help = "filter stream N of INPUT (default: its first video stream)",
         .set =
             [](Options& options, const char* value) {
                 // The number is stored before it is checked, as the other numeric options below
                 // do too. Options is therefore not to be used once a setter has thrown.
                 options.video_stream = ParseInteger("video-stream", value);
                 if (*options.video_stream < 0)
                     throw UsageError("--video-stream needs a stream number of 0 or more");
             }},
        {.name = "on-change",
         .value = "WHAT",
         .group = kMedia,
         .use = kFiltering | kMediaFile,
         .help = "what a change of size or format mid-stream does: stop (default: the run is "
                 "refused, naming the frame and the --start and --end that write each part) or "
                 "scale (later parts are scaled to the first's size and format, field by field "
                 "when interlaced, with a note)",
         .choices = {{"stop", "refuse the run, naming the frame and the parts"},
                     {"scale", "scale later parts to the first one's size and format"}},
         .set =
             [](Options& options, const char* value) {
                 // Only "scale" turns this on, and any other word counts as stop. The setter
                 // refuses nothing itself; the words allowed are the ones in choices.
                 options.scale_changes = std::strcmp(value, "scale") == 0;
             }},
        {.name = "no-audio",
         .group = kMedia,
         .use = kFiltering | kEncoding,
         .help = "leave the audio out (default: copied packet for packet)",
         .set = [](Options& options, const char*) { options.no_audio = true; }},
        {.name = "no-subtitles",
         .group = kMedia,
         .use = kFiltering | kEncoding,
         .help = "leave the subtitles out",
         .set = [](Options& options, const char*) { options.no_subtitles = true; }},
        {.name = "no-data",
         .group = kMedia,
         .use = kFiltering | kEncoding,
         .help = "leave data streams and attachments out",
         .set = [](Options& options, const char*) { options.no_data = true; }},

        {.name = "start",
         .letter = 's',
         .value = "N",
         .use = kFiltering | kNotForPreview,
         .help = "write frames from frame N on (default 0), or from the first shown at a time "
                 "such as 75s or 1:02.5 on the video's clock; those before are read and skipped",
         .set =
             [](Options& options, const char* value) {
                 // options.start is a plain number, so the parsed frame goes through a local
                 // optional. "--start 100" gives start 100 and no start_time, while "--start 75s"
                 // gives start_time 75 and start 0, which also clears a frame number given
                 // earlier.
                 std::optional<int> frame;
                 ParsePosition("start", value, frame, options.start_time);
                 options.start = frame.value_or(0);
             }},
        {.name = "end",
         .letter = 'e',
         .value = "N",
         .use = kFiltering | kNotForPreview,
         .help = "write frames up to frame N, inclusive (default: to the end), or those shown "
                 "before a time such as 90s or 1:30",
         .set =
             [](Options& options, const char* value) {
                 // Both fields are optional here, so they are passed straight on. When neither is
                 // set, the run goes to the end.
                 ParsePosition("end", value, options.end, options.end_time);
             }},
        {.name = "stats",
         .value = "FILE",
         .use = kFiltering | kNotForPreview,
         .help = "write a line per frame written: its number, time, the macropixels selected "
                 "and changed, and the share in per cent of those changed (in check mode: "
                 "selected); CSV, or JSON Lines for a name ending in .jsonl; - is standard output "
                 "when OUTPUT is not",
         .set = [](Options& options, const char* value) { options.stats = value; }},
        {.name = "analyze",
         .use = kFiltering | kNotForPreview,
         .help = "write no OUTPUT: count what the filter selects in every frame, repairing and "
                 "encoding nothing, and print a summary with the stretches of frames above "
                 "--min-share and a verdict (on standard error when another file goes to "
                 "standard output, and then not with --quiet); the parameters, --start, --end "
                 "and --threads work as for a run",
         .set = [](Options& options, const char*) { options.analyze = true; }},
        {.name = "min-share",
         .value = "P",
         .use = kFiltering | kNotForPreview,
         .help = "with --analyze, --json or --report: frames with more than P per cent of their "
                 "macropixels selected make the stretches, joined across gaps of up to a second "
                 "(default " +
                 std::to_string(int(kDefaultMinShare)) + ")",
         .set =
             [](Options& options, const char* value) {
                 double share = 0;
                 const char* end = value + std::strlen(value);
                 const auto [ptr, error] = std::from_chars(value, end, share);
                 // Written as !(share >= 0) because NaN, which from_chars reads from "nan", would
                 // slip past a test for share < 0. Infinity is caught by the upper limit. Both 0
                 // and 100 are allowed, and so is a fraction such as 2.5.
                 if (*value == '\0' || error != std::errc() || ptr != end || !(share >= 0) ||
                     share > 100)
                     throw UsageError(std::string("--min-share needs a per cent from 0 to 100, "
                                                  "not \"") +
                                      value + "\"");
                 options.min_share = share;
             }},
        {.name = "json",
         .value = "FILE",
         .use = kFiltering | kNotForPreview,
         .help = "write the analysis as JSON: the parameters, the totals, the stretches and each "
                 "frame's number, time and counts (docs/analysis.md has the format); - is "
                 "standard output when OUTPUT is not",
         .set = [](Options& options, const char* value) { options.json = value; }},
        {.name = "report",
         .value = "FILE.html",
         .use = kFiltering | kNotForPreview,
         .help = "write the analysis as one HTML page that needs nothing beside it: the summary, "
                 "a timeline of the share selected, the most combed frames as --preview draws "
                 "them and the command line",
         .set = [](Options& options, const char* value) { options.report = value; }},
        {.name = "chroma-fields",
         .use = kFiltering | kForTune,
         .excludes = "--chroma-frame",
         .help = "widen 4:2:0 chroma by field, whatever the header says",
         .set = [](Options& options, const char*) { options.chroma_rows = ChromaRows::kPerField; }},
        {.name = "chroma-frame",
         .use = kFiltering | kForTune,
         .help = "widen 4:2:0 chroma by frame, whatever the header says (default: by field "
                 "unless the header says progressive, Ip)",
         .set = [](Options& options, const char*) { options.chroma_rows = ChromaRows::kPerFrame; }},
        {.name = "field-order",
         .value = "ORDER",
         .use = kFiltering | kNotForPreview,
         .help = "code and flag OUTPUT's frames as tff (top field first), bff or progressive, "
                 "whatever the source says (default: the source's, progressive where it says "
                 "nothing); what the filter does does not change",
         .choices = {{"tff", "interlaced, top field first"},
                     {"bff", "interlaced, bottom field first"},
                     {"progressive", "progressive"}},
         .set = [](Options& options, const char* value) { options.field_order = value[0]; }},
        {.letter = 'y',
         .excludes = "-n",
         .help = "replace an existing OUTPUT (and --stats, --preview or --sample file) without "
                 "asking, a read-only one too (default: ask on a terminal, else refuse)",
         .set = [](Options& options, const char*) { options.replace = true; }},
        {.letter = 'n',
         .help = "refuse to replace an existing OUTPUT",
         .set = [](Options& options, const char*) { options.no_clobber = true; }},
        {.name = "threads",
         .letter = 't',
         .value = "N",
         .use = kFiltering,
         .help = "filter N frames at a time, 1 to " + std::to_string(kMaxThreads) + " (default " +
                 std::to_string(kDefaultThreads) +
                 ", or the CPUs this process may run on where they are fewer, fewer still for "
                 "frames so large that they would take more than a quarter of the memory); 1 "
                 "runs on one thread alone; a media file's decoder and encoder get N threads too",
         .set =
             [](Options& options, const char* value) {
                 options.threads = ParseInteger("threads", value);
                 // 0 is refused and does not stand for the default, which applies when the option
                 // is left out. The limit and the help text come from the same constant, so they
                 // change together.
                 if (options.threads < 1 || options.threads > kMaxThreads)
                     throw UsageError("--threads needs a number from 1 to " +
                                      std::to_string(kMaxThreads));
             }},
        {.name = "quiet",
         .use = kForTune,
         .excludes = "--progress",
         .help = "print nothing but errors",
         .set = [](Options& options, const char*) { options.reporting = Reporting::kQuiet; }},
        {.name = "progress",
         .help = "show progress even when standard error is not a terminal",
         .set = [](Options& options, const char*) { options.reporting = Reporting::kProgress; }},
        {.name = "verbose",
         .letter = 'v',
         .use = kFiltering,
         .excludes = "--quiet",
         .help = "show FFmpeg's libraries' own warnings and errors too, each as a line \"libav: "
                 "[h264] ...\" (default: kestrova says what they mean), and the CPU level the "
                 "filter's kernels run at",
         .set = [](Options& options, const char*) { options.verbose = true; }},
        {.name = "preview",
         .value = "FILE",
         .use = kFiltering | kListedWithPreview,
         .help = "write a PNG of one frame: source, result and selection side by side, enlarged, "
                 "labelled; nothing else is processed",
         .set = [](Options& options, const char* value) { options.preview = value; }},
        {.name = "frame",
         .value = "N",
         .use = kFiltering | kPreviewOnly | kListedWithPreview,
         .help = "the frame --preview shows (default 0, the first)",
         .set = [](Options& options,
                   const char* value) { options.frame = ParseFrame("frame", value); }},
        {.name = "crop",
         .value = "W:H:X:Y",
         .use = kFiltering | kPreviewOnly | kListedWithPreview,
         .help = "the area --preview shows: W x H pixels from X,Y (default: an area where the "
                 "most is selected)",
         .set = [](Options& options, const char* value) { options.crop = ParseCrop(value); }},
        {.name = "zoom",
         .value = "N",
         .use = kFiltering | kPreviewOnly | kListedWithPreview,
         .help = "enlarge that area N times, 1 to " + std::to_string(kMaxZoom) +
                 " (default: " + std::to_string(kDefaultZoom) +
                 ", more for small frames; with --crop, the most that fits in " +
                 std::to_string(kPreviewMaxWidth) + " pixels across)",
         .set =
             [](Options& options, const char* value) {
                 options.zoom = ParseInteger("zoom", value);
                 // The range is checked here without regard to the crop, because --crop may still
                 // follow on the command line.
                 if (options.zoom < 1 || options.zoom > kMaxZoom)
                     throw UsageError("--zoom needs a number from 1 to " +
                                      std::to_string(kMaxZoom));
             }},
        {.name = "port",
         .value = "N",
         .use = kFiltering | kForTune | kTuneOnly,
         .help = "kestrova tune: serve the page on port N of 127.0.0.1, 1024 to 65535 (default: "
                 "a free one)",
         .set =
             [](Options& options, const char* value) {
                 options.port = ParseInteger("port", value);
                 // 65535 is the highest port TCP has, and ports below 1024 normally need
                 // privileges on Unix. Port 0 is refused as well: a free port is had by leaving
                 // the option out.
                 if (options.port < 1024 || options.port > 65535)
                     throw UsageError("--port needs a number from 1024 to 65535");
             }},
        {.name = "open",
         .use = kFiltering | kForTune | kTuneOnly,
         .help = "kestrova tune: open the page in the desktop's browser (xdg-open)",
         .set = [](Options& options, const char*) { options.open_page = true; }},
        {.name = "sample",
         .value = "FILE",
         .help = "write the built-in sample: a synthetic interlaced clip, 720x480 at 30000/1001, "
                 "30 frames",
         .set = [](Options& options, const char* value) { options.sample = value; }},
        {.name = "help",
         .letter = 'h',
         .use = kForTune,
         .help = "print this help",
         .set = [](Options& options, const char*) { options.help = true; }},
        {.name = "version",
         .use = kForTune,
         .help = "print the version",
         .set = [](Options& options, const char*) { options.version = true; }},
    };
    // Appends behind the parameter rows, which have to keep their indexes. The rows are copied out
    // of the local array; their set functions capture nothing, so they do not depend on it once
    // this function returns.
    table.insert(table.end(), std::begin(rows), std::end(rows));
}

}  // namespace

// The long name wins where a row has both: the row of --start is spelled "--start" and not "-s",
// while -y, which has no name, is spelled by its letter. The braces matter: they make a string of
// two characters, where parentheses would ask for '-' (45) copies of the letter.
std::string OptionSpec::Spelled() const {
    return name ? std::string("--") + name : std::string{'-', letter};
}

// The form with all spellings and the value's placeholder: "-s, --start N" for a row with both,
// "--crop W:H:X:Y" without a letter, "-y" for a letter alone.
std::string OptionSpec::Synopsis() const {
    std::string synopsis = letter ? std::string{'-', letter} : "";
    if (letter && name) synopsis += ", ";
    if (name) synopsis += std::string("--") + name;
    if (value) synopsis += std::string(" ") + value;
    return synopsis;
}

std::span<const OptionSpec> OptionTable() {
    // Built once, at the first call; the language makes that safe even when threads call at the
    // same time. Nothing changes the vector afterwards, so the span and pointers to its rows stay
    // valid until the program ends.
    static const std::vector<OptionSpec> table = [] {
        std::vector<OptionSpec> all;
        AddParameters(all);
        AddCommandOptions(all);
        return all;
    }();
    return table;
}

// Looks for the exact text Spelled gives, dashes included. "--start" and "-y" are found, but
// "start" is not, and neither is "-s", because that row is spelled by its long name. Returns null
// when no row matches.
const OptionSpec* FindOption(std::string_view spelled) {
    for (const OptionSpec& option : OptionTable())
        if (option.Spelled() == spelled) return &option;
    return nullptr;
}

// Returns the first option in the order of options.given whose use shares at least one bit with
// the mask, or null when none does. With kPreviewOnly it finds a given --frame, --crop or --zoom,
// so a caller can name the one that does not belong in its run. The numbers in given must be valid
// rows, as they are not checked.
const OptionSpec* FirstGiven(const Options& options, uint8_t use) {
    for (const size_t row : options.given)
        if (OptionTable()[row].use & use) return &OptionTable()[row];
    return nullptr;
}

}  // namespace cli

/*
 * Turns the command line into a checked Options, and prints the help from the same option rows.
 * ParseOptions() drives getopt_long with tables made from OptionTable(); each row's `set` stores
 * its value, and the row's index goes into options.given. The usage checks then ask options.given
 * which options were typed, so they must run after the whole scan. A refusal is a thrown
 * UsageError. getopt_long keeps its state in globals (optind, optarg, opterr), so two parses must
 * not overlap.
 */
#include "cli/options.h"

#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cli/input_hint.h"
#include "cli/option_table.h"
#include "cli/output/output_file.h"
#include "core/params.h"

namespace cli {

namespace {

// The getopt_long tables of OptionTable(): a long option returns
// kFirstRow + its row, a short one its letter.
constexpr int kFirstRow = 256;

// The entries of `long_options` hold the rows' own name pointers, not copies, so the rows must
// outlive these tables.
struct GetoptTables {
    std::string letters;  // ":" (a missing value returns ':'), then "t:" or "y" for each letter
    std::vector<option> long_options;
};

// Builds the tables on the first call and keeps them for the life of the process. Each long option
// carries its row's index, so OptionTable() has to keep the same rows in the same order
// afterwards.
const GetoptTables& Getopt() {
    static const GetoptTables tables = [] {
        GetoptTables made{":", {}};
        const std::span<const OptionSpec> table = OptionTable();
        for (size_t row = 0; row < table.size(); ++row) {
            const OptionSpec& entry = table[row];
            if (entry.letter) made.letters += std::string{entry.letter} + (entry.value ? ":" : "");
            // With a null flag pointer getopt_long returns the last field itself: row 3 comes back
            // as 259. A row that is a letter alone gets no entry.
            if (entry.name)
                made.long_options.push_back({entry.name,
                                             entry.value ? required_argument : no_argument, nullptr,
                                             kFirstRow + int(row)});
        }
        // getopt_long is given no length; it stops at this entry of zeros.
        made.long_options.push_back({nullptr, 0, nullptr, 0});
        return made;
    }();
    return tables;
}

// The row getopt_long's `c` stands for; none for an unknown option.
std::optional<size_t> RowOf(int c) {
    const std::span<const OptionSpec> table = OptionTable();
    // Letters are chars and so lie below 256, which keeps the two kinds of result apart.
    if (c >= kFirstRow) return size_t(c - kFirstRow);
    // A row without a letter holds 0 there and is passed over. The '?' getopt_long returns for an
    // option it does not know matches no row unless one has that letter, and so ends as nullopt.
    for (size_t row = 0; row < table.size(); ++row)
        if (table[row].letter && table[row].letter == c) return row;
    return std::nullopt;
}

// Whether the option was typed, whatever value it stored. `entry` must point into OptionTable()'s
// own array, because its row is found by pointer difference: a copy of a row, or nullptr, gives a
// meaningless index.
bool Given(const Options& options, const OptionSpec* entry) {
    const size_t row = size_t(entry - OptionTable().data());
    return std::find(options.given.begin(), options.given.end(), row) != options.given.end();
}

// Whether the PNG's name says it is one. The names of open descriptors ("-",
// /dev/stdout, /dev/fd/N) say nothing, and write a PNG to whatever they are.
bool NamedAsPng(const std::string& name) {
    if (DescriptorOfName(name) >= 0) return true;
    constexpr std::string_view kSuffix = ".png";
    // Without this the subtraction below would wrap for a name shorter than four characters.
    if (name.size() < kSuffix.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - kSuffix.size());
    // Only the name's side is lowered, so kSuffix must stay in lower case. The cast keeps a byte
    // above 127 from reaching tolower as a negative number, which is undefined.
    return std::equal(tail.begin(), tail.end(), kSuffix.begin(),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == b; });
}

// Refuses a value outside the row's fixed set: "--field-order needs tff,
// bff or progressive, not "x"".
void CheckChoice(const OptionSpec& entry, const char* value) {
    // The list for the message is built while searching and dropped on a match. The match is
    // exact, case included.
    std::string names;
    for (size_t i = 0; i < entry.choices.size(); ++i) {
        if (entry.choices[i].first == value) return;
        // Three names come out as "a, b or c": nothing before the first, a comma while another
        // follows, " or " before the last. Two give "a or b".
        names += (i == 0                         ? ""
                  : i + 1 < entry.choices.size() ? ", "
                                                 : " or ") +
                 entry.choices[i].first;
    }
    throw UsageError(entry.Spelled() + " needs " + names + ", not \"" + value + "\"");
}

// Whether the name says the file is an HTML page, as NamedAsPng does.
bool NamedAsHtml(const std::string& name) {
    if (DescriptorOfName(name) >= 0) return true;
    // Five characters are enough for either ending: "page.HTM" leaves "e.htm", which the second
    // test accepts. A shorter name is taken whole.
    std::string lower = name.substr(name.size() >= 5 ? name.size() - 5 : 0);
    for (char& c : lower)
        c = char(std::tolower(uint8_t(c)));
    return lower == ".html" || lower.ends_with(".htm");
}

// Refuses an option given with one its row excludes.
void CheckExclusive(const Options& options) {
    // It is enough for one row of a pair to name the other. Both are looked up among the options
    // given, so their order on the command line does not matter.
    for (const OptionSpec& entry : OptionTable()) {
        if (!entry.excludes || !Given(options, &entry)) continue;
        const OptionSpec* other = FindOption(entry.excludes);
        if (other && Given(options, other))
            throw UsageError(entry.Spelled() + " and " + other->Spelled() +
                             " cannot be given together");
    }
}

// The help's lines for one option: its synopsis, then its text wrapped to
// the help's width.
std::string OptionHelp(const OptionSpec& entry) {
    constexpr size_t kTextColumn = 20;
    constexpr size_t kWidth = 79;
    std::string help;
    std::string line = "  " + entry.Synopsis();
    // "  -t, --threads N" has 17 characters and is padded to 20. A synopsis that reaches the
    // column or passes it still gets one space, and its first line then has less room for text.
    line.resize(std::max(line.size() + 1, kTextColumn), ' ');
    const std::string& text = entry.help;
    size_t at = 0;
    while (at < text.size()) {
        // As many words as fit; a word longer than the line goes on one of its own.
        size_t end = text.size();
        if (line.size() + (end - at) > kWidth) {
            // A continuation line has 79 - 20 = 59 characters of room. The search starts at the
            // character just past them, so a space there lets the words fill the line exactly.
            end = text.rfind(' ', at + (kWidth - line.size()));
            // A space at or before `at` means the next word alone is too long. The line then runs
            // on to the space after that word, or to the end of the text.
            if (end == std::string::npos || end <= at) end = text.find(' ', at);
            if (end == std::string::npos) end = text.size();
        }
        help += line + text.substr(at, end - at) + "\n";
        // Steps over the space the line was broken at, so the next line does not begin with it.
        at = end < text.size() ? end + 1 : end;
        line.assign(kTextColumn, ' ');
    }
    return help;
}

// The help's lines for the options of `group`, in the table's order.
std::string GroupHelp(HelpGroup group, bool with_preview) {
    // The flag only hides a row from the help; ParseOptions() does not look at it.
    std::string help;
    for (const OptionSpec& entry : OptionTable())
        if (entry.group == group && (with_preview || !(entry.use & kListedWithPreview)))
            help += OptionHelp(entry);
    return help;
}

// A time as kestrova spells it, of one as ffmpeg does (seconds alone:
// "2.5" is "2.5s").
std::string AsTime(const std::string& ffmpeg) {
    // "0:01:30" and "200ms" pass unchanged. A bare number needs the "s" because --start and --end
    // take frames as well as times.
    return ffmpeg.find(':') != std::string::npos || ffmpeg.ends_with('s') ? ffmpeg : ffmpeg + "s";
}

// The ffmpeg spellings a user types first, answered with kestrova's form:
// `value` is the word after the option ("VALUE" where none follows), `last`
// the command line's last word.
struct FfmpegSpelling {
    std::string_view spelled;
    // A plain function pointer, so the answers can be lambdas only while they capture nothing.
    std::string (*answer)(const std::string& value, const std::string& last);
};

// Each spelling is compared with a whole word: "-c:v" is answered, "-c:v:0" is not.
constexpr FfmpegSpelling kFfmpegSpellings[] = {
    {"-i",
     [](const std::string& value, const std::string& last) {
         // For "-i in.mkv" alone the last word is the value itself, so the answer says OUTPUT in
         // its place instead of repeating the input.
         return "kestrova takes INPUT as its first argument and OUTPUT as its second, without "
                "-i: kestrova " +
                ShellWord(value) + " " + (last != value ? ShellWord(last) : "OUTPUT");
     }},
    {"-ss",
     [](const std::string& value, const std::string&) {
         return "kestrova writes from a frame or a time with --start (-s): --start " +
                AsTime(value);
     }},
    {"-to",
     [](const std::string& value, const std::string&) {
         return "kestrova writes up to a frame or a time with --end (-e): --end " + AsTime(value);
     }},
    {"-c:v",
     [](const std::string& value, const std::string&) {
         return "kestrova picks the video encoder with --codec: --codec " + value;
     }},
    {"-vcodec",
     [](const std::string& value, const std::string&) {
         return "kestrova picks the video encoder with --codec: --codec " + value;
     }},
    {"-vf",
     [](const std::string& value, const std::string&) {
         return "kestrova runs no filter but its own: filter with ffmpeg first and give "
                "kestrova its YUV4MPEG2, as in ffmpeg -i IN -vf " +
                ShellWord(value) + " -f yuv4mpegpipe - | kestrova - OUT";
     }},
    {"-an",
     [](const std::string&, const std::string&) {
         // The explicit std::string gives the lambda the return type `answer` needs; a bare
         // literal would make it const char*, and the lambda would not convert.
         return std::string("kestrova leaves the audio out with --no-audio");
     }},
    {"-pix_fmt",
     [](const std::string& value, const std::string&) {
         return "kestrova converts the video with --pix-fmt: --pix-fmt " + value;
     }},
};

// Refuses an ffmpeg spelling among the options (up to "--"), saying
// kestrova's form.
void RefuseFfmpegSpellings(int argc, char** argv) {
    // This has to come before getopt_long, which would split a word such as "-ss" into short
    // options or a letter and its value. Words that are options' values are compared too. An
    // operand spelled like one of these has to follow "--".
    const std::string last = argc > 1 ? argv[argc - 1] : "";
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i)
        for (const FfmpegSpelling& spelling : kFfmpegSpellings)
            if (argv[i] == spelling.spelled)
                throw UsageError(std::string(spelling.spelled) + " is ffmpeg's: " +
                                 spelling.answer(i + 1 < argc ? argv[i + 1] : "VALUE", last));
}

// The rest of `kestrova tune`'s command line, parsed: INPUT alone, and the
// options whose rows say tune takes them.
void CheckTune(Options& options, int positional, char** rest) {
    // Options are checked before operands, so a misplaced option is named first.
    for (const size_t row : options.given)
        if (!(OptionTable()[row].use & kForTune))
            throw UsageError(OptionTable()[row].Spelled() + " cannot be given with tune");
    // Must precede the read of rest[0], which is argv's closing null when no operand was given.
    if (positional != 1) throw UsageError("tune expects INPUT alone");
    options.input = rest[0];
    if (options.input == "-")
        throw UsageError("tune reads INPUT in any order: give a file, not standard input");
}

}  // namespace

// Parses and checks one command line, throwing UsageError at the first thing it refuses. Help,
// version and listing requests return first, then tune, then --sample, each before the checks that
// do not concern it; a check's place among these returns decides which runs it applies to.
// Operands are read only once their number is known to be right.
Options ParseOptions(int argc, char** argv) {
    RefuseFfmpegSpellings(argc, argv);
    const std::span<const OptionSpec> table = OptionTable();
    const GetoptTables& getopt = Getopt();
    Options options;
    // The subcommand's own arguments follow it, and getopt starts after it.
    if (argc > 1 && std::string_view(argv[1]) == "tune") {
        // Shifting by one puts "tune" where getopt_long expects the program's name, which it
        // skips. Only the first word is taken as the subcommand; later on it is an ordinary
        // operand.
        options.tune = true;
        --argc;
        ++argv;
    }
    opterr = 0;  // errors are reported here, once
    optind = 0;  // not 1: 0 also forgets a scan an earlier call left unfinished
    int c;
    while ((c = getopt_long(argc, argv, getopt.letters.c_str(), getopt.long_options.data(),
                            nullptr)) != -1) {
        if (c == ':')
            throw UsageError(std::string("option ") + argv[optind - 1] + " needs a value");
        const std::optional<size_t> row = RowOf(c);
        if (!row) throw UsageError(std::string("unknown option ") + argv[optind - 1]);
        const OptionSpec& entry = table[*row];
        // Asked before CheckChoice(), which would refuse "help" as outside a fixed set. The option
        // is neither stored nor marked as given. `entry.value` is tested first because a flag has
        // no optarg to read.
        if (entry.value && std::string_view(optarg) == "help" &&
            (!entry.choices.empty() || entry.media_names != MediaNames::kNone)) {
            options.listing = *row;
            continue;
        }
        // A row with choices must therefore take a value, as CheckChoice() compares optarg.
        if (!entry.choices.empty()) CheckChoice(entry, optarg);
        entry.set(options, entry.value ? optarg : nullptr);
        // A repeated option runs `set` each time but is listed once, at its first place: "-t 2 -y
        // -t 4" lists -t, then -y. FirstGiven() relies on that order.
        if (!Given(options, &entry)) options.given.push_back(*row);
    }
    // These need no operands and skip the checks below, but a bad option met during the scan has
    // already been refused.
    if (options.help || options.version || options.listing) return options;

    CheckExclusive(options);
    // getopt_long moves options ahead of operands as it scans, so the operands now stand together
    // from argv[optind] on.
    const int positional = argc - optind;
    if (options.tune) {
        CheckTune(options, positional, argv + optind);
        return options;
    }
    if (!options.sample.empty()) {
        if (const OptionSpec* filtering = FirstGiven(options, kFiltering))
            throw UsageError(filtering->Spelled() + " cannot be given with --sample");
        if (positional != 0) throw UsageError("--sample takes no INPUT or OUTPUT");
        return options;
    }
    // Reached only without tune, which has returned above.
    if (const OptionSpec* tune_only = FirstGiven(options, kTuneOnly))
        throw UsageError(tune_only->Spelled() + " is for kestrova tune");
    // Frames are compared with frames and times with times; a mixed pair passes uncompared here.
    // Equal frames are accepted, while equal times are refused below.
    if (options.end && !options.start_time && *options.end < options.start)
        throw UsageError("--end " + std::to_string(*options.end) + " is before --start " +
                         std::to_string(options.start));
    if (options.end_time && options.start_time && *options.end_time <= *options.start_time)
        throw UsageError("--end " + TimeText(*options.end_time) + " is not after --start " +
                         TimeText(*options.start_time));
    // Given() makes no null check, so the table must keep a row for --preview, and likewise for
    // --field-order below.
    const bool preview = Given(options, FindOption("--preview"));
    if (const OptionSpec* view = FirstGiven(options, kPreviewOnly); view && !preview)
        throw UsageError(view->Spelled() + " needs --preview");
    if (preview && !NamedAsPng(options.preview))
        throw UsageError("--preview writes a PNG: its name must end in .png, not \"" +
                         options.preview + "\"");
    if (const OptionSpec* unused = FirstGiven(options, kNotForPreview); unused && preview)
        throw UsageError(unused->Spelled() + " cannot be given with --preview");
    // --analyze satisfies --min-share by itself, which is why that check sits in the other branch.
    if (options.analyze) {
        if (const OptionSpec* encoding = FirstGiven(options, kEncoding))
            throw UsageError(encoding->Spelled() +
                             " needs a media file as OUTPUT, and --analyze writes none");
        if (Given(options, FindOption("--field-order")))
            throw UsageError("--field-order says how OUTPUT is coded, and --analyze writes none");
    } else if (options.min_share && options.json.empty() && options.report.empty()) {
        throw UsageError("--min-share needs --analyze, --json or --report");
    }
    if (!options.report.empty() && !NamedAsHtml(options.report))
        throw UsageError("--report writes an HTML page: its name must end in .html, not \"" +
                         options.report + "\"");
    const int wanted = preview || options.analyze ? 1 : 2;
    if (positional != wanted)
        throw UsageError(preview           ? "--preview expects INPUT alone"
                         : options.analyze ? "--analyze expects INPUT alone"
                                           : "expected INPUT and OUTPUT");
    options.input = argv[optind];
    if (wanted == 2) options.output = argv[optind + 1];
    // --analyze and --preview set no OUTPUT, so this concerns runs with two operands. There "-"
    // for both would mix the text into the video stream.
    for (const auto& [name, spelled] :
         {std::pair{&options.stats, "--stats"}, std::pair{&options.json, "--json"},
          std::pair{&options.report, "--report"}})
        if (*name == "-" && options.output == "-")
            throw UsageError(std::string(spelled) +
                             " - needs OUTPUT to be a file: both would go to standard output");
    // Holds the words after the program's name as getopt_long left them, options first: "in.mkv -y
    // out.mkv" is kept as "-y in.mkv out.mkv". Runs that returned earlier leave it unfilled.
    options.arguments.assign(argv + 1, argv + argc);
    return options;
}

// %g keeps six significant digits and drops trailing zeros: 2.5 gives "2.5s", 90 gives "90s", and
// 1234567 gives "1.23457e+06s". Here it serves messages, where that rounding does no harm.
std::string TimeText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%gs", seconds);
    return text;
}

// options.params runs parallel to kestrova::kParams, index for index. A parameter that was not
// given is not set, so it stays as FilterParams starts it.
kestrova::FilterParams ParamsOf(const Options& options) {
    kestrova::FilterParams params;
    for (size_t i = 0; i < kestrova::kParams.size(); ++i)
        if (options.params[i]) params.Set(i, *options.params[i]);
    return params;
}

// `keep_source` is on only when --report names a file. Designated initialisers must stay in the
// order FilterSettings declares its members.
FilterSettings FilterSettingsOf(const Options& options) {
    return {.params = ParamsOf(options),
            .chroma_rows = options.chroma_rows,
            .analyze = options.analyze,
            .keep_source = !options.report.empty()};
}

// Falls back on the parameter's own default from InfoOf(), so no second copy of it is kept here.
// Any value but 0 counts as on.
bool Options::checkmode() const {
    constexpr kestrova::Param kCheckmode = kestrova::Param::kCheckmode;
    return params[size_t(kCheckmode)].value_or(kestrova::InfoOf(kCheckmode).default_value) != 0;
}

// A positive --threads is taken as it is, even above kDefaultThreads. Otherwise the count is of
// the CPUs this process may run on, which taskset can make fewer than the machine has, held
// between 1 and kDefaultThreads. If the mask cannot be read, one worker is used.
int WorkerCount(const Options& options) {
    if (options.threads > 0) return options.threads;
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return std::clamp(CPU_COUNT(&cpus), 1, kDefaultThreads);
}

// The option lists come from the table, while the synopses for --analyze and tune are literal
// text, to be edited by hand when their options change.
std::string UsageText(bool with_preview) {
    std::string preview_synopsis;
    // Every row that needs --preview joins its synopsis, so a new one appears there without an
    // edit here.
    for (const OptionSpec& entry : OptionTable())
        if (entry.use & kPreviewOnly) preview_synopsis += " [" + entry.Synopsis() + "]";
    // The leading std::string makes each + join strings; two literals cannot be added.
    return std::string("Usage: kestrova [OPTIONS] INPUT OUTPUT\n") +
           (with_preview
                ? "       kestrova --preview FILE.png" + preview_synopsis + " [OPTIONS] INPUT\n"
                : "") +
           "       kestrova --analyze [--json FILE] [--report FILE.html] [--min-share P] "
           "[OPTIONS] INPUT\n"
           "       kestrova tune [--port N] [--open] [OPTIONS] INPUT\n"
           "       kestrova --sample FILE\n"
           "\n"
           "Removes comb artefacts from interlaced 4:2:0 or 4:2:2 video of 8 to 16 bits\n"
           "and 8-bit 4:1:1, at its own depth.\n"
           "INPUT is a media file (capture.ts, in.mkv, ...) or a YUV4MPEG2 stream; OUTPUT's\n"
           "extension picks its container (.mkv, .mp4, .mov, .ts, .avi, .nut, ...), and\n"
           ".y4m or - writes YUV4MPEG2; - means standard input or output:\n"
           "  kestrova capture.ts clean.mkv\n"
           "\n"
           "--analyze reads INPUT alone and says whether and where it is combed:\n"
           "  kestrova --analyze --report capture.html capture.ts\n"
           "\n"
           "A pipe carries no timestamps (give a capture whose sync matters as a file);\n"
           "with the source's colour tags and its chroma kept by field it runs as:\n"
           "  eval \"$(ffprobe -v error -select_streams v:0 -of default=nw=1 -show_entries \\\n"
           "      stream=color_range,color_space,color_primaries,color_transfer in.mkv)\"\n"
           "  tags=colorspace=$color_space:color_primaries=$color_primaries\n"
           "  tags=$tags:color_trc=$color_transfer\n"
           "  ffmpeg -v error -i in.mkv -fps_mode passthrough -f yuv4mpegpipe - \\\n"
           "      | kestrova - - \\\n"
           "      | ffmpeg -v error -y -i - -i in.mkv -map 0:v -map '1:a?' \\\n"
           "            -vf setparams=$tags,scale=interl=1:out_range=$color_range \\\n"
           "            -pix_fmt yuv420p -c:v libx264 -flags +ildct+ilme -c:a copy out.mkv\n"
           "\n"
           "Filter options:\n" +
           GroupHelp(HelpGroup::kFilter, with_preview) +
           "\n"
           "Media files (in a build with FFmpeg's libraries):\n" +
           GroupHelp(HelpGroup::kMedia, with_preview) +
           "\n"
           "Other options:\n" +
           GroupHelp(HelpGroup::kOther, with_preview) +
           "\n"
           "Exit status: 0 done, 1 the filter or a file failed, 2 bad usage or bad input.\n";
}

}  // namespace cli

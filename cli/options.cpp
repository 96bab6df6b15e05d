#include "cli/options.h"

#include <getopt.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "cli/output/output_file.h"
#include "core/params.h"

namespace cli {

namespace {

// The filter's parameters are options kFirstParam on, in the table's order.
constexpr int kFirstParam = 256;

enum Option {
    kPlugin = kFirstParam + int(kestrova::kParams.size()),
    kThreads,
    kStart,
    kEnd,
    kStats,
    kChromaFields,
    kChromaFrame,
    kQuiet,
    kProgress,
    kPreview,
    kFrame,
    kCrop,
    kZoom,
    kSample,
    kVideoStream,
    kPixFmt,
    kCodec,
    kCodecOpt,
    kNoAudio,
    kNoSubtitles,
    kNoData,
    kHelp,
    kVersion,
};

// The long options: the parameters' (an integer takes a value, a bool is a
// flag), then the command's own.
const option* LongOptions() {
    static const std::vector<option> options = [] {
        std::vector<option> all;
        for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
            const kestrova::ParamInfo& param = kestrova::kParams[i];
            all.push_back(
                {param.name,
                 param.type == kestrova::ParamType::kBool ? no_argument : required_argument,
                 nullptr, kFirstParam + int(i)});
        }
        const option own[] = {
            {"plugin", required_argument, nullptr, kPlugin},
            {"threads", required_argument, nullptr, kThreads},
            {"start", required_argument, nullptr, kStart},
            {"end", required_argument, nullptr, kEnd},
            {"stats", required_argument, nullptr, kStats},
            {"chroma-fields", no_argument, nullptr, kChromaFields},
            {"chroma-frame", no_argument, nullptr, kChromaFrame},
            {"quiet", no_argument, nullptr, kQuiet},
            {"progress", no_argument, nullptr, kProgress},
            {"preview", required_argument, nullptr, kPreview},
            {"frame", required_argument, nullptr, kFrame},
            {"crop", required_argument, nullptr, kCrop},
            {"zoom", required_argument, nullptr, kZoom},
            {"sample", required_argument, nullptr, kSample},
            {"video-stream", required_argument, nullptr, kVideoStream},
            {"pix-fmt", required_argument, nullptr, kPixFmt},
            {"codec", required_argument, nullptr, kCodec},
            {"codec-opt", required_argument, nullptr, kCodecOpt},
            {"no-audio", no_argument, nullptr, kNoAudio},
            {"no-subtitles", no_argument, nullptr, kNoSubtitles},
            {"no-data", no_argument, nullptr, kNoData},
            {"help", no_argument, nullptr, kHelp},
            {"version", no_argument, nullptr, kVersion},
            {nullptr, 0, nullptr, 0},
        };
        all.insert(all.end(), std::begin(own), std::end(own));
        return all;
    }();
    return options.data();
}

bool IsParam(int option) {
    return option >= kFirstParam && option < kPlugin;
}

int32_t ParseInteger(const char* option_name, const char* text) {
    int32_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, error] = std::from_chars(text, end, value);
    if (*text == '\0' || error != std::errc() || ptr != end)
        throw UsageError(std::string("--") + option_name + " needs an integer, not \"" + text +
                         "\"");
    return value;
}

// W:H:X:Y, the width and height above 0, the place 0 or more.
Crop ParseCrop(const char* text) {
    Crop crop;
    int* const fields[] = {&crop.width, &crop.height, &crop.x, &crop.y};
    const char* at = text;
    const char* const end = text + std::strlen(text);
    for (int i = 0; i < 4; ++i) {
        const auto [ptr, error] = std::from_chars(at, end, *fields[i]);
        // *end is the string's terminating zero.
        if (error != std::errc() || ptr == at || *ptr != (i < 3 ? ':' : '\0') ||
            *fields[i] < (i < 2 ? 1 : 0))
            throw UsageError(std::string("--crop needs W:H:X:Y, a width and height above 0 and "
                                         "a place of 0 or more, not \"") +
                             text + "\"");
        at = ptr + 1;
    }
    return crop;
}

// Whether the PNG's name says it is one. The names of open descriptors ("-",
// /dev/stdout, /dev/fd/N) say nothing, and write a PNG to whatever they are.
bool NamedAsPng(const std::string& name) {
    if (DescriptorOfName(name) >= 0) return true;
    constexpr std::string_view kSuffix = ".png";
    if (name.size() < kSuffix.size()) return false;
    const std::string_view tail = std::string_view(name).substr(name.size() - kSuffix.size());
    return std::equal(tail.begin(), tail.end(), kSuffix.begin(),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == b; });
}

// The options that mean nothing to --sample.
bool OnlyForFiltering(int option) {
    if (IsParam(option)) return true;
    switch (option) {
        case kPlugin:
        case kThreads:
        case kStart:
        case kEnd:
        case kStats:
        case kChromaFields:
        case kChromaFrame:
        case kPreview:
        case kFrame:
        case kCrop:
        case kZoom:
        case kVideoStream:
        case kPixFmt:
        case kCodec:
        case kCodecOpt:
        case kNoAudio:
        case kNoSubtitles:
        case kNoData:
            return true;
        default:
            return false;
    }
}

// The help's lines for the filter's parameters: the option, then its
// description and default, wrapped to the help's width.
std::string ParameterHelp() {
    constexpr size_t kTextColumn = 20;
    constexpr size_t kWidth = 79;
    std::string help;
    for (const kestrova::ParamInfo& param : kestrova::kParams) {
        const bool is_bool = param.type == kestrova::ParamType::kBool;
        std::string line = std::string("  --") + param.name + (is_bool ? "" : " N");
        line.resize(std::max(line.size() + 1, kTextColumn), ' ');
        const std::string text =
            std::string(param.description) + " (default " +
            (is_bool ? (param.default_value ? "on" : "off") : std::to_string(param.default_value)) +
            ")";
        size_t at = 0;
        while (at < text.size()) {
            // As many words as fit; a word longer than the line goes on one of its own.
            size_t end = text.size();
            if (line.size() + (end - at) > kWidth) {
                end = text.rfind(' ', at + (kWidth - line.size()));
                if (end == std::string::npos || end <= at) end = text.find(' ', at);
                if (end == std::string::npos) end = text.size();
            }
            help += line + text.substr(at, end - at) + "\n";
            at = end < text.size() ? end + 1 : end;
            line.assign(kTextColumn, ' ');
        }
    }
    return help;
}

// The help's lines for --preview and its options, in a build that has it.
std::string PreviewHelp(bool with_preview) {
    if (!with_preview) return "";
    return "  --preview FILE    write a PNG of one frame: source, result and selection side\n"
           "                    by side, enlarged, labelled; nothing else is processed\n"
           "  --frame N         the frame --preview shows (default 0, the first)\n"
           "  --crop W:H:X:Y    the area --preview shows: W x H pixels from X,Y (default: an\n"
           "                    area where the most is selected)\n"
           "  --zoom N          enlarge that area N times, 1 to " +
           std::to_string(kMaxZoom) + " (default: " + std::to_string(kDefaultZoom) +
           ", more for small frames;\n"
           "                    with --crop, the most that fits in " +
           std::to_string(kPreviewMaxWidth) + " pixels across)\n";
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
    Options options;
    opterr = 0;  // errors are reported here, once
    optind = 1;
    const char* filtering_option = nullptr;  // the first option that only filtering takes
    bool quiet = false, progress = false, frame = false;
    const char* view_option = nullptr;  // --crop or --zoom, which need --preview
    int c, index = -1;
    bool chroma_fields = false, chroma_frame = false;
    const option* const long_options = LongOptions();
    while ((c = getopt_long(argc, argv, ":ht:s:e:yn", long_options, &index)) != -1) {
        // The short options are their long ones.
        for (const auto& [letter, long_option] :
             {std::pair{'t', kThreads}, std::pair{'s', kStart}, std::pair{'e', kEnd}})
            if (c == letter) c = long_option;
        if (!filtering_option && OnlyForFiltering(c))
            filtering_option = index >= 0      ? long_options[index].name
                               : c == kThreads ? "threads"
                               : c == kStart   ? "start"
                                               : "end";
        index = -1;
        if (IsParam(c)) {
            const size_t param = size_t(c - kFirstParam);
            options.params[param] = kestrova::kParams[param].type == kestrova::ParamType::kBool
                                        ? 1
                                        : ParseInteger(kestrova::kParams[param].name, optarg);
            continue;
        }
        switch (c) {
            case kPlugin:
                options.plugin = optarg;
                break;
            case kThreads:
                options.threads = ParseInteger("threads", optarg);
                if (options.threads < 1 || options.threads > kMaxThreads)
                    throw UsageError("--threads needs a number from 1 to " +
                                     std::to_string(kMaxThreads));
                break;
            case kStart:
                options.start = ParseInteger("start", optarg);
                if (options.start < 0)
                    throw UsageError("--start needs a frame number of 0 or more");
                break;
            case kEnd:
                options.end = ParseInteger("end", optarg);
                if (*options.end < 0) throw UsageError("--end needs a frame number of 0 or more");
                break;
            case kStats:
                options.stats = optarg;
                break;
            case kChromaFields:
                options.chroma_rows = ChromaRows::kFields;
                chroma_fields = true;
                break;
            case kChromaFrame:
                options.chroma_rows = ChromaRows::kFrame;
                chroma_frame = true;
                break;
            case 'y':
                options.replace_read_only = true;
                break;
            case 'n':
                options.no_clobber = true;
                break;
            case kQuiet:
                options.reporting = Reporting::kQuiet;
                quiet = true;
                break;
            case kProgress:
                options.reporting = Reporting::kProgress;
                progress = true;
                break;
            case kPreview:
                options.preview = optarg;
                break;
            case kFrame:
                options.frame = ParseInteger("frame", optarg);
                if (options.frame < 0)
                    throw UsageError("--frame needs a frame number of 0 or more");
                frame = true;
                break;
            case kCrop:
                options.crop = ParseCrop(optarg);
                view_option = "--crop";
                break;
            case kZoom:
                options.zoom = ParseInteger("zoom", optarg);
                if (options.zoom < 1 || options.zoom > kMaxZoom)
                    throw UsageError("--zoom needs a number from 1 to " + std::to_string(kMaxZoom));
                view_option = "--zoom";
                break;
            case kSample:
                options.sample = optarg;
                break;
            case kVideoStream:
                options.video_stream = ParseInteger("video-stream", optarg);
                if (*options.video_stream < 0)
                    throw UsageError("--video-stream needs a stream number of 0 or more");
                break;
            case kPixFmt:
                options.pix_fmt = optarg;
                break;
            case kCodec:
                options.codec = optarg;
                break;
            case kCodecOpt: {
                const std::string pair = optarg;
                const size_t equals = pair.find('=');
                if (equals == 0 || equals == std::string::npos)
                    throw UsageError("--codec-opt needs KEY=VALUE, not \"" + pair + "\"");
                options.codec_options.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
                break;
            }
            case kNoAudio:
                options.no_audio = true;
                break;
            case kNoSubtitles:
                options.no_subtitles = true;
                break;
            case kNoData:
                options.no_data = true;
                break;
            case kHelp:
            case 'h':
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case ':':
                throw UsageError(std::string("option ") + argv[optind - 1] + " needs a value");
            default:
                throw UsageError(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (options.help || options.version) return options;

    const int positional = argc - optind;
    if (!options.sample.empty()) {
        if (filtering_option)
            throw UsageError(std::string("--") + filtering_option +
                             " cannot be given with --sample");
        if (positional != 0) throw UsageError("--sample takes no INPUT or OUTPUT");
        return options;
    }
    if (quiet && progress) throw UsageError("--quiet and --progress cannot be given together");
    if (chroma_fields && chroma_frame)
        throw UsageError("--chroma-fields and --chroma-frame cannot be given together");
    if (options.end && *options.end < options.start)
        throw UsageError("--end " + std::to_string(*options.end) + " is before --start " +
                         std::to_string(options.start));
    if (frame && options.preview.empty()) throw UsageError("--frame needs --preview");
    if (view_option && options.preview.empty())
        throw UsageError(std::string(view_option) + " needs --preview");
    if (!options.preview.empty() && !NamedAsPng(options.preview))
        throw UsageError("--preview writes a PNG: its name must end in .png, not \"" +
                         options.preview + "\"");
    const int wanted = options.preview.empty() ? 2 : 1;
    if (positional != wanted)
        throw UsageError(options.preview.empty() ? "expected INPUT and OUTPUT"
                                                 : "--preview expects INPUT alone");
    options.input = argv[optind];
    if (wanted == 2) options.output = argv[optind + 1];
    if (!options.preview.empty() && (options.start > 0 || options.end || !options.stats.empty()))
        throw UsageError(std::string("--") +
                         (!options.stats.empty() ? "stats"
                          : options.end          ? "end"
                                                 : "start") +
                         " cannot be given with --preview");
    if (options.stats == "-" && options.output == "-")
        throw UsageError("--stats - needs OUTPUT to be a file: both would go to standard output");
    return options;
}

bool Options::checkmode() const {
    constexpr kestrova::Param kCheckmode = kestrova::Param::kCheckmode;
    return params[size_t(kCheckmode)].value_or(kestrova::InfoOf(kCheckmode).default_value) != 0;
}

int WorkerCount(const Options& options) {
    if (options.threads > 0) return options.threads;
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return std::clamp(CPU_COUNT(&cpus), 1, kDefaultThreads);
}

std::string UsageText(bool with_preview) {
    return std::string("Usage: kestrova [OPTIONS] INPUT OUTPUT\n") +
           (with_preview ? "       kestrova --preview FILE.png [--frame N] [--crop W:H:X:Y] "
                           "[--zoom N] [OPTIONS] INPUT\n"
                         : "") +
           "       kestrova --sample FILE\n"
           "\n"
           "Removes comb artefacts from interlaced 8-bit 4:2:0, 4:2:2 or 4:1:1 video.\n"
           "INPUT is a media file (capture.ts, in.mkv, ...) or a YUV4MPEG2 stream; OUTPUT's\n"
           "extension picks its container (.mkv, .mp4, .mov, .ts, .avi, .nut, ...), and\n"
           ".y4m or - writes YUV4MPEG2; - means standard input or output:\n"
           "  kestrova capture.ts clean.mkv\n"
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
           ParameterHelp() +
           "\n"
           "Media files (in a build with FFmpeg's libraries):\n"
           "  --codec NAME      the video encoder, any of libavcodec's (default: libx264 at\n"
           "                    crf 18, coded as interlaced, in .mkv, .mp4, .mov and .ts;\n"
           "                    ffv1 in .avi and .nut); ffv1 keeps every macropixel the\n"
           "                    filter leaves alone exactly\n"
           "  --codec-opt K=V   an option for the encoder, such as crf=20; repeatable\n"
           "  --pix-fmt FMT     filter and write the video as FMT (yuv420p, yuv422p,\n"
           "                    yuv411p, yuyv422 or uyvy422), converted by libswscale, field\n"
           "                    by field when interlaced (default: the source's format)\n"
           "  --video-stream N  filter stream N of INPUT (default: its first video stream)\n"
           "  --no-audio        leave the audio out (default: copied packet for packet)\n"
           "  --no-subtitles    leave the subtitles out\n"
           "  --no-data         leave data streams and attachments out\n"
           "\n"
           "Other options:\n"
           "  --plugin PATH     the filter module to load (default: kestrova.so beside the\n"
           "                    command, or where make install put it)\n"
           "  -s, --start N     write frames from frame N on (default 0); those before are\n"
           "                    read and skipped\n"
           "  -e, --end N       write frames up to frame N, inclusive (default: to the end)\n"
           "  --stats FILE      write a CSV line per frame written: its number, the\n"
           "                    macropixels changed (in check mode: selected) and their share\n"
           "                    in per cent; - is standard output when OUTPUT is not\n"
           "  --chroma-fields   widen 4:2:0 chroma by field, whatever the header says\n"
           "  --chroma-frame    widen 4:2:0 chroma by frame, whatever the header says\n"
           "                    (default: by field unless the header says progressive, Ip)\n"
           "  -y                replace OUTPUT even when it is a read-only file (another\n"
           "                    existing file is replaced anyway)\n"
           "  -n                refuse to replace an existing OUTPUT\n"
           "  -t, --threads N   filter N frames at a time, 1 to " +
           std::to_string(kMaxThreads) + " (default " + std::to_string(kDefaultThreads) +
           ", or the\n"
           "                    CPUs this process may run on where they are fewer, fewer\n"
           "                    still for frames so large that they would take more than\n"
           "                    a quarter of the memory); 1 runs on one thread alone; a\n"
           "                    media file's decoder and encoder get N threads too\n"
           "  --quiet           print nothing but errors\n"
           "  --progress        show progress even when standard error is not a terminal\n" +
           PreviewHelp(with_preview) +
           "  --sample FILE     write the built-in sample: a synthetic interlaced clip,\n"
           "                    720x480 at 30000/1001, 30 frames\n"
           "  -h, --help        print this help\n"
           "  --version         print the version\n"
           "\n"
           "Exit status: 0 done, 1 the filter or a file failed, 2 bad usage or bad input.\n";
}

}  // namespace cli

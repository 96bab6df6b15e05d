#include "media/codec_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "media/av_handles.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace media {

namespace {

// Every list below in this form: lower case, '-' for '_'.
std::string Normal(std::string_view key) {
    std::string normal(key);
    for (char& c : normal)
        c = c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return normal;
}

template <size_t N>
bool Among(const std::array<std::string_view, N>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Settings that name a file the encoder reads or writes (libavcodec's, and
// those of the libraries behind libx264, libx265, SVT-AV1 and libaom).
constexpr std::array<std::string_view, 20> kFiles = {
    "stats",         "passlogfile",      "dump-yuv",
    "cqmfile",       "qpfile",           "csv",
    "analysis-save", "analysis-load",    "analysis-reuse-file",
    "analysis-file", "lambda-file",      "zonefile",
    "dhdr10-info",   "dolby-vision-rpu", "opencl-clbin",
    "recon",         "tcfile-in",        "tcfile-out",
    "fpf",           "twopass-stats"};

// Settings that change the frames' timestamps or the rate they are coded at.
constexpr std::array<std::string_view, 8> kTimes = {"time-base", "timebase", "ticks-per-frame",
                                                    "framerate", "fps",      "force-cfr",
                                                    "pulldown",  "frame-dup"};

// Options whose value is a list of an encoder library's own settings,
// "key=value:key=value".
constexpr std::array<std::string_view, 7> kSettingLists = {
    "x264-params", "x264opts",     "x265-params",   "svtav1-params",
    "aom-params",  "rav1e-params", "kvazaar-params"};

bool Off(const std::string& value) {
    const std::string normal = Normal(value);
    return normal == "0" || normal == "false" || normal == "no" || normal == "off";
}

// Of one setting, as the top level or a setting list gives it.
std::string Refused(const std::string& key, const std::string& value) {
    const std::string name = Normal(key);
    if (name == "pass" ||
        ((name == "flags" || name == "flags2") &&
         (value.find("pass1") != std::string::npos || value.find("pass2") != std::string::npos)))
        return "kestrova encodes in one pass: two-pass encoding, whose statistics the encoder "
               "keeps in files of its own, is not something it runs";
    if (Among(kFiles, name) || (name == "opencl" && !Off(value)) ||
        (name == "scaling-list" && Normal(value) != "default" && !Off(value)))
        return key + " makes the encoder read or write a file of its own" +
               (name == "opencl" ? " (its cache of compiled kernels)" : "") +
               ", which kestrova does not let an encoder do";
    if (Among(kTimes, name))
        return "kestrova gives the encoder each frame's timestamp as the source has it, and " +
               key + " would change them";
    return "";
}

// "a number from -1 to 51": what an option of that type takes.
std::string Takes(const AVOption& option) {
    char range[96] = "";
    switch (option.type) {
        case AV_OPT_TYPE_INT:
        case AV_OPT_TYPE_INT64:
        case AV_OPT_TYPE_UINT64:
        case AV_OPT_TYPE_FLOAT:
        case AV_OPT_TYPE_DOUBLE:
            std::snprintf(range, sizeof range, "a number from %g to %g", option.min, option.max);
            return range;
        case AV_OPT_TYPE_BOOL:
            return "a boolean (1 or 0, true or false)";
        case AV_OPT_TYPE_FLAGS:
            return "flags such as +name or -name";
        case AV_OPT_TYPE_RATIONAL:
            return "a ratio such as 16/9";
        default:
            return "another value";
    }
}

}  // namespace

std::string BadCodecValue(const AVCodec* codec, const std::string& key, const std::string& value) {
    // Set on a context of the encoder's own, as opening it would.
    CodecContextPtr scratch(avcodec_alloc_context3(codec));
    if (!scratch) return "";
    const int set = av_opt_set(scratch.get(), key.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (set >= 0 || set == AVERROR_OPTION_NOT_FOUND) return "";
    const AVOption* option =
        av_opt_find(scratch.get(), key.c_str(), nullptr, 0, AV_OPT_SEARCH_CHILDREN);
    return "the " + std::string(codec->name) + " encoder's " + key + " takes " +
           (option ? Takes(*option) : std::string("another value")) + ", not \"" + value + "\"";
}

std::string RefusedCodecOption(const std::string& key, const std::string& value) {
    if (!Among(kSettingLists, Normal(key))) return Refused(key, value);
    // "key=value:key=value", as libx264 and libx265 read it.
    for (size_t at = 0; at <= value.size();) {
        size_t end = value.find(':', at);
        if (end == std::string::npos) end = value.size();
        const std::string setting = value.substr(at, end - at);
        const size_t equals = setting.find('=');
        const std::string why =
            Refused(setting.substr(0, equals),
                    equals == std::string::npos ? "1" : setting.substr(equals + 1));
        if (!why.empty()) return why;
        at = end + 1;
    }
    return "";
}

}  // namespace media

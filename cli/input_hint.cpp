#include "cli/input_hint.h"

#include <string_view>

#include "cli/media/media_route.h"

namespace cli {

namespace {

// What ffmpeg is to add for video the pipe cannot carry as it is: a format
// that keeps every chroma row in its field (4:4:4 and RGB subsampled along
// the rows alone), and its leave to write more than 8 bits, which
// YUV4MPEG2 carries as an extension.
constexpr const char* kFieldSafeConversion =
    "add -pix_fmt yuv422p before -f yuv4mpegpipe for 4:4:4 or RGB, which keeps the fields "
    "apart, and -strict -1 for 4:2:0 or 4:2:2 of more than 8 bits";

}  // namespace

std::string KindOfStream(const std::string& start) {
    const std::string_view bytes = start;
    if (bytes.starts_with("\x1A\x45\xDF\xA3")) return "a Matroska or WebM file";
    if (bytes.size() >= 8 && bytes.substr(4, 4) == "ftyp") return "an MP4 or QuickTime file";
    if (bytes.starts_with("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "AVI ")
        return "an AVI file";
    if (bytes.starts_with(std::string_view("\0\0\1\xBA", 4))) return "an MPEG program stream";
    if (!bytes.empty() && bytes[0] == '\x47' && (bytes.size() < 189 || bytes[188] == '\x47'))
        return "an MPEG transport stream";
    return "";
}

std::string ShellWord(const std::string& text) {
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_./-=+:,@%") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string NotYuv4mpegMessage(const std::string& start, const std::string& input,
                               const std::string& output) {
    const std::string what = input == "-" ? "the input" : "\"" + input + "\"";
    // Nothing to convert: most often the command feeding the pipe failed,
    // and ffmpeg fails there on video YUV4MPEG2 cannot carry.
    if (start.empty())
        return what + " is empty: no YUV4MPEG2 header arrived" +
               (input == "-" ? std::string("; if ffmpeg feeds the pipe and refused the video's "
                                           "format (RGB, more than 8 bits), ") +
                                   kFieldSafeConversion
                             : "");
    const std::string kind = KindOfStream(start);
    const std::string out = ShellWord(output.empty() ? "OUTPUT" : output);
    return what + " is " + (kind.empty() ? "not a YUV4MPEG2 stream" : kind + ", not YUV4MPEG2") +
           "; let ffmpeg decode it: ffmpeg -v error -i " + ShellWord(input) +
           " -fps_mode passthrough -f yuv4mpegpipe - | kestrova - " + out + ", and " +
           kFieldSafeConversion +
           (MediaBuilt() ? "; or give kestrova the file itself: kestrova FILE " + out : "");
}

}  // namespace cli

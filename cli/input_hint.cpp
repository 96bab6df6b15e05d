#include "cli/input_hint.h"

#include <string_view>

#include "cli/media/media_route.h"

namespace cli {

namespace {

// What ffmpeg is to add for video the pipe cannot carry: formats of 8 bits
// that keep every chroma row in its field (4:4:4 and RGB subsampled along
// the rows alone, 4:2:0 of more bits losing only bits).
constexpr const char* kFieldSafeConversion =
    "add -pix_fmt yuv422p (yuv420p for 4:2:0 of more than 8 bits) before -f yuv4mpegpipe, which "
    "keeps the fields apart";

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
           " -fps_mode passthrough -f yuv4mpegpipe - | kestrova - " + out +
           ", and for video other than 8-bit 4:2:0, 4:2:2 or 4:1:1 " + kFieldSafeConversion +
           (MediaBuilt() ? "; or give kestrova the file itself: kestrova FILE " + out : "");
}

}  // namespace cli

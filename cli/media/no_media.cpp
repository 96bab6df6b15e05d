// The media route of a build without FFmpeg's libraries: INPUT and OUTPUT
// are YUV4MPEG2, and a media file is refused saying so, OUTPUT by the
// extensions of the common containers.
#include <algorithm>
#include <array>
#include <string_view>

#include "cli/input_error.h"
#include "cli/media/media_route.h"

namespace cli {

bool MediaBuilt() {
    return false;
}

// The comparison is exact, which works for "CLIP.MKV" because OutputExtension has lowered it to
// "mkv". A name without an extension gives an empty string, which equals no entry.
bool NamesMediaFile(const std::string& output) {
    const std::string extension = OutputExtension(output);
    // The size has to match the number of names. With too few names the remaining entries would be
    // empty, and an OUTPUT without an extension would then count as a media file.
    constexpr std::array<std::string_view, 23> kContainers = {
        "mkv", "mka",  "webm", "mp4", "m4v", "mov", "ts",  "m2ts", "mts", "m2t", "avi", "nut",
        "mpg", "mpeg", "vob",  "dv",  "mxf", "flv", "ogv", "ogg",  "3gp", "asf", "wmv"};
    return std::find(kContainers.begin(), kContainers.end(), extension) != kContainers.end();
}

// This build has no decoder to try, so the input is refused by its description without being
// opened.
std::unique_ptr<MediaSource> OpenMediaInput(const std::string&, const std::string& described,
                                            const Options&) {
    throw InputError(std::string(kNoMediaMessage) + ": " + described + " is not YUV4MPEG2");
}

std::unique_ptr<RandomFrames> OpenMediaFrames(const std::string&, const std::string& described,
                                              const Options&) {
    throw InputError(std::string(kNoMediaMessage) + ": " + described + " is not YUV4MPEG2");
}

// Both overloads throw before looking at their arguments, so neither returns a null sink.
std::unique_ptr<MediaSink> OpenMediaOutput(const std::string&, const std::string&, MediaSource&,
                                           const Options&) {
    throw InputError(kNoMediaMessage);
}

std::unique_ptr<MediaSink> OpenMediaOutput(const std::string&, const std::string&,
                                           const std::string&, const std::string&, const Options&) {
    throw InputError(kNoMediaMessage);
}

std::string MediaLibraryVersions() {
    throw InputError(kNoMediaMessage);
}

NamedValues MediaValues(MediaNames) {
    throw InputError(kNoMediaMessage);
}

}  // namespace cli

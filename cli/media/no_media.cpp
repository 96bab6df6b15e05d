// The media route of a build without FFmpeg's libraries: INPUT and OUTPUT
// are YUV4MPEG2, and a media file is refused saying so.
#include "cli/input_error.h"
#include "cli/media/media_route.h"

namespace cli {

bool MediaBuilt() {
    return false;
}

bool NamesMediaFile(const std::string&) {
    return false;
}

std::unique_ptr<MediaSource> OpenMediaInput(const std::string&, const std::string& described,
                                            const Options&) {
    throw InputError(std::string(kNoMediaMessage) + ": " + described + " is not YUV4MPEG2");
}

std::unique_ptr<MediaSink> OpenMediaOutput(const std::string&, const std::string&, MediaSource&,
                                           const Options&) {
    throw InputError(kNoMediaMessage);
}

}  // namespace cli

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

struct MediaInput::State {};

MediaInput::MediaInput(const std::string&, const std::string& described, const Options&) {
    throw InputError(std::string(kNoMediaMessage) + ": " + described + " is not YUV4MPEG2");
}

MediaInput::~MediaInput() = default;
const y4m::Header& MediaInput::header() const {
    throw InputError("no media input");
}
FrameSource& MediaInput::source() {
    throw InputError("no media input");
}
int64_t MediaInput::expected_frames() const {
    return 0;
}
std::vector<std::string> MediaInput::Notes(bool) const {
    return {};
}

struct MediaOutput::State {};

MediaOutput::MediaOutput(const std::string&, const std::string&, MediaInput&, const Options&) {
    throw InputError(kNoMediaMessage);
}

MediaOutput::~MediaOutput() = default;
std::vector<std::string> MediaOutput::Notes() const {
    return {};
}
void MediaOutput::Start(int) {}
void MediaOutput::Write(FrameJob&) {}
void MediaOutput::Finish() {}

}  // namespace cli

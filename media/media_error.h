// What the media code throws: a message that names the file and the cause.
#pragma once

#include <stdexcept>
#include <string>

namespace media {

class MediaError : public std::runtime_error {
  public:
    explicit MediaError(const std::string& message) : std::runtime_error(message) {}
};

// What the user can change to make a run go through: a video format the
// filter does not take, a stream the container cannot hold, an encoder or
// an option that does not exist.
class Refused : public MediaError {
  public:
    explicit Refused(const std::string& message) : MediaError(message) {}
};

// libav's words for an AVERROR code: "Invalid data found when processing input".
std::string AvErrorText(int error);

// Throws MediaError(what + ": " + AvErrorText(error)) when error < 0;
// returns error otherwise.
int Check(int error, const std::string& what);

}  // namespace media

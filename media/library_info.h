// What FFmpeg's libraries, as loaded, offer the command beyond a run: their
// versions and their video encoders.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace media {

// "libavformat 59.27.100, libavcodec 59.37.100, libavutil 57.28.100,
// libswscale 6.7.100": the libraries the process runs with, which may be
// newer than those it was built against.
std::string LibraryVersions();

// libavcodec's video encoders, by name, each with libavcodec's description.
std::vector<std::pair<std::string, std::string>> VideoEncoders();

}  // namespace media

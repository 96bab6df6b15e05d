// Media files for the command: a file libavformat opens as INPUT, a file
// whose extension names a container as OUTPUT, served by the media module
// (media_files.h), which is loaded the first time a run needs it: found
// beside the executable, else where make install put it. A YUV4MPEG2 run
// never loads it. In a build without FFmpeg's libraries there is no module,
// and each refuses, saying so.
#pragma once

#include <memory>
#include <string>

#include "cli/media/media_files.h"
#include "cli/options.h"

namespace cli {

// Whether this build reads and writes media files; one that does not says
// so with this message.
bool MediaBuilt();
inline constexpr const char* kNoMediaMessage =
    "this kestrova reads and writes YUV4MPEG2 alone (it was built without FFmpeg's libraries)";

// Whether OUTPUT is a media file: a name whose extension names a container
// other than YUV4MPEG2 (which the module is loaded to ask). "-", descriptor
// names, names without an extension and .y4m are YUV4MPEG2. A build without
// media knows the common containers' extensions alone, so that it refuses
// such a name instead of writing YUV4MPEG2 under it.
bool NamesMediaFile(const std::string& output);

// The extension of OUTPUT's last path component, in lower case, without its
// dot; empty for descriptor names and names without one.
std::string OutputExtension(const std::string& output);

// The media module's services for `options`; `described` names the file in
// messages. Throws what MediaFiles throws, and std::runtime_error naming
// the module when it cannot be found or loaded (in a build without media,
// InputError with kNoMediaMessage).
std::unique_ptr<MediaSource> OpenMediaInput(const std::string& path, const std::string& described,
                                            const Options& options);
// The video of a media file INPUT read in any order (the tuning page).
std::unique_ptr<RandomFrames> OpenMediaFrames(const std::string& path, const std::string& described,
                                              const Options& options);
std::unique_ptr<MediaSink> OpenMediaOutput(const std::string& path, const std::string& described,
                                           MediaSource& input, const Options& options);
// For a YUV4MPEG2 INPUT, which the command reads itself: `header_line` is
// its header, `input_described` names it.
std::unique_ptr<MediaSink> OpenMediaOutput(const std::string& path, const std::string& described,
                                           const std::string& header_line,
                                           const std::string& input_described,
                                           const Options& options);

// What the media module offers beyond a run (MediaFiles' services of the
// same names); each loads the module, and throws as OpenMediaInput does.
std::string MediaLibraryVersions();
NamedValues MediaValues(MediaNames names);

}  // namespace cli

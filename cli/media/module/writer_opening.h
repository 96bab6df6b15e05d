// The media OUTPUT's writer, opened with the run's settings: one place for
// both sinks, a media file's and a YUV4MPEG2 stream's.
#pragma once

#include <string>

#include "cli/media/media_files.h"
#include "media/media_writer.h"

namespace cli {

// Throws InputError for a refusal the user can mend (an encoder or a
// stream the container does not take), media::MediaError for the rest.
media::MediaWriter OpenWriter(const std::string& path, const std::string& described,
                              const media::WriterSource& source, const MediaSettings& settings);

}  // namespace cli

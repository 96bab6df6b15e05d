// The YUV4MPEG2 header that describes a media file's video as the filter
// gets it, so that the command's stream code (chroma siting, the y4m
// output) serves media input too.
#pragma once

#include <string>

#include "media/media_reader.h"

namespace media {

// "YUV4MPEG2 W720 H480 F30000:1001 Ib A8:9 C420mpeg2", without a newline.
// C is C420jpeg, C420mpeg2 or C420paldv by the chroma location, C422 for
// every 4:2:2 layout and C411 for 4:1:1; I is t, b or p; F and A are left
// out where the file does not say.
std::string Y4mHeaderLine(const VideoFormat& video);

}  // namespace media

/*
 * Asks the loaded libraries themselves, at run time, for their version numbers and registered
 * codecs, and turns the answers into text.
 */
#include "media/library_info.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

namespace media {

namespace {

// AV_VERSION_INT's three parts: 8 bits of micro, 8 of minor, the rest major.
std::string VersionText(const char* library, unsigned version) {
    // 3873636 gives 59 from the top bits, then 27, then 100: "59.27.100".
    return std::string(library) + " " + std::to_string(version >> 16) + "." +
           std::to_string((version >> 8) & 0xff) + "." + std::to_string(version & 0xff);
}

}  // namespace

std::string LibraryVersions() {
    return VersionText("libavformat", avformat_version()) + ", " +
           VersionText("libavcodec", avcodec_version()) + ", " +
           VersionText("libavutil", avutil_version()) + ", " +
           VersionText("libswscale", swscale_version());
}

std::vector<std::pair<std::string, std::string>> VideoEncoders() {
    std::vector<std::pair<std::string, std::string>> encoders;
    // The iterator keeps its place here and must start from null.
    void* state = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&state))
        if (codec->type == AVMEDIA_TYPE_VIDEO && av_codec_is_encoder(codec))
            encoders.emplace_back(codec->name, codec->long_name ? codec->long_name : "");
    // Pairs compare by name first, so the registration order is lost; a codec without a long name
    // has an empty description.
    std::sort(encoders.begin(), encoders.end());
    return encoders;
}

}  // namespace media

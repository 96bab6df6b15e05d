/*
 * Builds the one-line stream header from a VideoFormat. Each optional field brings its own leading
 * space, so a field left out leaves no gap.
 */
#include "media/y4m_header.h"

namespace media {

namespace {

std::string Ratio(char tag, AVRational ratio) {
    // An unknown ratio such as 0:1 yields nothing; 30000/1001 with tag F gives " F30000:1001".
    if (ratio.num <= 0 || ratio.den <= 0) return "";
    return std::string(" ") + tag + std::to_string(ratio.num) + ":" + std::to_string(ratio.den);
}

std::string ChromaTag(const VideoFormat& video) {
    // More than 8 bits: ffmpeg's tags, which carry no siting.
    if (video.depth > 8)
        return (convert::Is420(video.layout.chroma) ? "C420p" : "C422p") +
               std::to_string(video.depth);
    if (convert::Is420(video.layout.chroma)) {
        if (video.chroma_location == AVCHROMA_LOC_LEFT) return "C420mpeg2";
        if (video.chroma_location == AVCHROMA_LOC_TOPLEFT) return "C420paldv";
        // Also covers an unspecified location.
        return "C420jpeg";
    }
    return video.layout.chroma == convert::Chroma::k411 ? "C411" : "C422";
}

}  // namespace

std::string Y4mHeaderLine(const VideoFormat& video) {
    // The field order counts only for interlaced video.
    const char interlacing = !video.interlaced ? 'p' : video.top_field_first ? 't' : 'b';
    return "YUV4MPEG2 W" + std::to_string(video.width) + " H" + std::to_string(video.height) +
           Ratio('F', video.frame_rate) + " I" + interlacing + Ratio('A', video.sample_aspect) +
           " " + ChromaTag(video);
}

}  // namespace media

// Whether a video's frames hold two fields taken at different times, and
// which comes first, decided once from its first decoded frame and its
// stream. The frames' own flags come first, so that one stream gives one
// result in any container: a decoder that sees interlaced coding says so,
// whatever a container's field order claims, and the decoders of codecs
// that code the frame structure say progressive only of progressive frames.
// The stream's field order (a container's, or the parser's) names which
// field comes first where it says, and decides alone for codecs whose
// frames say nothing (MJPEG, raw video, FFV1).
#pragma once

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/frame.h>
}

namespace media {

struct Fields {
    bool interlaced = false;
    bool top_field_first = true;  // when interlaced
    // The frames or the stream said; else the frames are taken as
    // progressive for want of a word.
    bool stated = false;
};

Fields FieldsOf(const AVCodecParameters& stream, const AVFrame& first);

}  // namespace media

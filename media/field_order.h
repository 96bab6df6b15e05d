// Whether a video's frames hold two fields taken at different times, and
// which comes first, decided once from its first decoded frame and its
// stream. A decoder that sees interlaced coding says so, and that decides,
// whatever a container's field order claims, so that an interlaced stream
// gives one result in any container. A frame the decoder calls progressive
// may still hold two fields (interlaced video coded as whole frames, or a
// codec whose frames carry no word, as MJPEG's): there the stream's field
// order (a container's, or the parser's) decides. Where it names which
// field comes first, it says that too.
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

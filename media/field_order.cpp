#include "media/field_order.h"

#include <algorithm>
#include <initializer_list>

namespace media {

namespace {

// The codecs whose decoders flag every frame from its own coding, so that
// a frame they call progressive is one.
bool FramesSay(AVCodecID codec) {
    for (AVCodecID saying : {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO,
                             AV_CODEC_ID_MPEG4, AV_CODEC_ID_VC1, AV_CODEC_ID_WMV3,
                             AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_PRORES, AV_CODEC_ID_DNXHD})
        if (codec == saying) return true;
    return false;
}

}  // namespace

Fields FieldsOf(const AVCodecParameters& stream, const AVFrame& first) {
    const AVFieldOrder order = stream.field_order;
    const bool top_first = order == AV_FIELD_TT || order == AV_FIELD_TB;
    const bool bottom_first = order == AV_FIELD_BB || order == AV_FIELD_BT;
    if (first.interlaced_frame)
        return {true, top_first || (!bottom_first && first.top_field_first), true};
    if (FramesSay(stream.codec_id)) return {false, true, true};
    if (top_first || bottom_first) return {true, top_first, true};
    return {false, true, order == AV_FIELD_PROGRESSIVE};
}

}  // namespace media

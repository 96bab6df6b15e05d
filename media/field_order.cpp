/*
 * Asks the frame's interlaced flag first and the stream's field order second; with neither telling
 * of two fields the answer is progressive, `stated` only for AV_FIELD_PROGRESSIVE.
 */
#include "media/field_order.h"

namespace media {

Fields FieldsOf(const AVCodecParameters& stream, const AVFrame& first) {
    const AVFieldOrder order = stream.field_order;
    const bool top_first = order == AV_FIELD_TT || order == AV_FIELD_TB;
    const bool bottom_first = order == AV_FIELD_BB || order == AV_FIELD_BT;
    if (first.interlaced_frame)
        return {true, top_first || (!bottom_first && first.top_field_first), true};
    if (top_first || bottom_first) return {true, top_first, true};
    return {false, true, order == AV_FIELD_PROGRESSIVE};
}

}  // namespace media

/*
 * Turns libav's negative codes and null allocations into exceptions, so a caller can use a result
 * straight from Check.
 */
#include "media/media_error.h"

#include <new>

#include "media/av_handles.h"

extern "C" {
#include <libavutil/error.h>
}

namespace media {

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The result can be ignored: for an unknown code av_strerror still writes a generic message.
    av_strerror(error, text, sizeof text);
    return text;
}

int Check(int error, const std::string& what) {
    if (error < 0) throw MediaError(what + ": " + AvErrorText(error));
    return error;
}

FramePtr NewFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    return frame;
}

PacketPtr NewPacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw std::bad_alloc();
    return packet;
}

}  // namespace media

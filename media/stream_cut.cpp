#include "media/stream_cut.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace media {

namespace {

int64_t StartOf(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

}  // namespace

bool StreamCut::Keeps(const AVPacket& packet) const {
    const int64_t start = StartOf(packet);
    if (start == AV_NOPTS_VALUE) return true;
    if (start_) {
        // A packet that has finished playing by the first frame goes; one
        // of no duration goes only if it came before.
        const int64_t duration = packet.duration > 0 ? packet.duration : 0;
        const int ends =
            av_compare_ts(start + duration, packet.time_base, start_->pts, start_->time_base);
        if (ends < 0 || (ends == 0 && duration > 0)) return false;
    }
    return !Past(packet);
}

bool StreamCut::Past(const AVPacket& packet) const {
    const int64_t start = StartOf(packet);
    return end_ && start != AV_NOPTS_VALUE &&
           av_compare_ts(start, packet.time_base, end_->pts, end_->time_base) >= 0;
}

}  // namespace media

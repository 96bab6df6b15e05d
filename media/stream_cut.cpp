/*
 * Tests packets and chapters against an optional start and an optional end, each with its own time
 * base. Packet times are compared across time bases without rounding, while the limits are
 * rescaled to a chapter's time base because its times are rewritten. A limit that is not set cuts
 * nothing.
 */
#include "media/stream_cut.h"

#include <algorithm>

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
        // With the start at 100, a packet at 90 lasting 10 goes, and one at 100 lasting 0 stays.
        if (ends < 0 || (ends == 0 && duration > 0)) return false;
    }
    return !Past(packet);
}

bool StreamCut::Past(const AVPacket& packet) const {
    const int64_t start = StartOf(packet);
    // The end is exclusive: a packet that starts exactly on it is past.
    return end_ && start != AV_NOPTS_VALUE &&
           av_compare_ts(start, packet.time_base, end_->pts, end_->time_base) >= 0;
}

bool StreamCut::Cut(AVChapter& chapter) const {
    const auto in_chapter = [&](const Time& time) {
        return av_rescale_q_rnd(time.pts, time.time_base, chapter.time_base,
                                AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    };
    const bool open = chapter.end == AV_NOPTS_VALUE;
    if (start_) {
        const int64_t start = in_chapter(*start_);
        if (!open && chapter.end <= start) return false;
        chapter.start = std::max(chapter.start, start);
    }
    if (end_) {
        const int64_t end = in_chapter(*end_);
        // Tests the start as already moved in above, so a chapter left with no length is refused
        // too.
        if (chapter.start >= end) return false;
        chapter.end = open ? end : std::min(chapter.end, end);
    }
    return true;
}

}  // namespace media

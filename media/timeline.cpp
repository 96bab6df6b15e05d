/*
 * Turns timestamps that jump into one running time by adding a shared offset to packets of all
 * streams. Place compares each audio or video packet, with the current offset applied, to where
 * its stream stood; on a jump it changes the offset so that the packet starts at end_, then moves
 * the packet and records its new place. Later packets depend on what earlier ones left in offset_,
 * end_ and the per-stream times, so packets must come in file order.
 */
#include "media/timeline.h"
#include "media/time_base.h"

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace media {

namespace {

// ffmpeg's thresholds: a stream that goes back by more than a tenth of a
// second, or leaps ahead by more than ten (its dts_delta_threshold).
constexpr int64_t kBack = AV_TIME_BASE / 10;
constexpr int64_t kLeap = int64_t{10} * AV_TIME_BASE;

// For the reported Segment only; the moves themselves stay in integers.
double Seconds(int64_t time, AVRational time_base) {
    return double(time) * av_q2d(time_base);
}

}  // namespace

Timeline::Timeline(const AVFormatContext& input)
    : active_(input.iformat && (input.iformat->flags & AVFMT_TS_DISCONT)) {
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream& stream = *input.streams[i];
        const AVMediaType type = stream.codecpar->codec_type;
        const bool checked = type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
        // The offset counts in the first such stream's time base, which
        // MPEG-TS's streams share: moving them by it is exact.
        if (checked && streams_.end() == std::find_if(streams_.begin(), streams_.end(),
                                                      [](const Stream& s) { return s.checked; }))
            offset_base_ = stream.time_base;
        // Streams that are not checked get an entry too, so that a packet's stream_index indexes
        // this vector directly.
        streams_.push_back({stream.time_base, checked});
    }
}

std::optional<Timeline::Segment> Timeline::Place(AVPacket& packet) {
    if (!active_ || packet.stream_index < 0 || size_t(packet.stream_index) >= streams_.size())
        return std::nullopt;
    Stream& stream = streams_[size_t(packet.stream_index)];
    const AVRational base = stream.time_base;
    // Decoding time is preferred because presentation times may run out of order within a healthy
    // stream.
    const int64_t read = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    // Reads offset_ afresh at each call, so calls made after a new segment is found use the new
    // amount. A missing time stays missing.
    const auto moved = [&](int64_t time) {
        return time == AV_NOPTS_VALUE ? time : time + av_rescale_q(offset_, offset_base_, base);
    };
    std::optional<Segment> segment;
    if (stream.checked && read != AV_NOPTS_VALUE && stream.last != AV_NOPTS_VALUE &&
        end_ != AV_NOPTS_VALUE) {
        const int64_t at = moved(read);
        const bool back = at + av_rescale_q(kBack, kMicroseconds, base) < stream.last;
        // In a 90 kHz time base the margin is 900000 ticks past the time the stream's next packet
        // was due.
        const bool leap = at > stream.next + av_rescale_q(kLeap, kMicroseconds, base);
        if (back || leap) {
            // Shown from where the latest packet of any stream stops showing.
            const int64_t shown = moved(packet.pts != AV_NOPTS_VALUE ? packet.pts : read);
            const int64_t land = av_rescale_q(end_, kMicroseconds, base);
            // The offset already in force is part of shown, so only the difference is added. At 90
            // kHz, with end_ at 60 s, land is 5400000; a first jump to pts 126000 adds 5274000,
            // and the packet lands on 5400000.
            offset_ += av_rescale_q(land - shown, base, offset_base_);
            segment = Segment{packet.stream_index, Seconds(read, base),
                              Seconds(end_, kMicroseconds), Seconds(offset_, offset_base_)};
        }
    }
    // Must follow the offset change, so that the packet that begins a segment is moved with it.
    packet.dts = moved(packet.dts);
    packet.pts = moved(packet.pts);
    if (read == AV_NOPTS_VALUE) return segment;
    const int64_t start = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    // AV_NOPTS_VALUE is the lowest int64_t, so a missing pts loses to start.
    const int64_t latest = std::max(start, packet.pts);
    const int64_t duration = std::max<int64_t>(packet.duration, 0);
    stream.last = stream.last == AV_NOPTS_VALUE ? latest : std::max(stream.last, latest);
    stream.next = start + duration;
    if (stream.checked) {
        // Only audio and video push the end forward; a subtitle with a long duration cannot delay
        // the next segment.
        const int64_t end = av_rescale_q(latest + duration, base, kMicroseconds);
        end_ = end_ == AV_NOPTS_VALUE ? end : std::max(end_, end);
    }
    return segment;
}

}  // namespace media

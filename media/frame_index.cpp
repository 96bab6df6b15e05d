/*
 * Reads every packet of one stream once, then answers from two sorted lists: the timestamps of the
 * frames and the keyframes to seek to. The lookups share KeyframeOf, a binary search, and hold
 * only for a timed index, as the lists are emptied otherwise.
 */
#include "media/frame_index.h"

#include <algorithm>

#include "media/av_handles.h"
#include "media/media_error.h"

namespace media {

FrameIndex::FrameIndex(const std::string& path, const std::string& described, int stream,
                       int64_t first_pts) {
    AVFormatContext* opened = nullptr;
    Check(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), "cannot open " + described);
    const InputContextPtr input(opened);
    Check(avformat_find_stream_info(input.get(), nullptr), "cannot read " + described);
    if (stream < 0 || unsigned(stream) >= input->nb_streams)
        throw MediaError("cannot index " + described + ": its streams changed");
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (int(i) != stream) input->streams[i]->discard = AVDISCARD_ALL;

    const PacketPtr packet = NewPacket();
    for (;;) {
        const int read = av_read_frame(input.get(), packet.get());
        if (read == AVERROR_EOF) break;
        Check(read, "cannot read " + described);
        if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
            ++packets_;
            if (packet->pts == AV_NOPTS_VALUE) {
                timed_ = false;
            } else {
                // Keyframes are kept even before first_pts, since frames after it may decode from
                // one.
                if (packet->pts >= first_pts) pts_.push_back(packet->pts);
                if (packet->flags & AV_PKT_FLAG_KEY)
                    keys_.push_back(
                        {packet->pts, packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts});
            }
        }
        av_packet_unref(packet.get());
    }
    // Packets come in decoding order, which differs from presentation order where there are
    // B-frames.
    std::sort(pts_.begin(), pts_.end());
    // Two packets of one timestamp would be two frames no seek tells apart.
    if (std::adjacent_find(pts_.begin(), pts_.end()) != pts_.end()) timed_ = false;
    std::sort(keys_.begin(), keys_.end(),
              [](const Keyframe& a, const Keyframe& b) { return a.pts < b.pts; });
    if (!timed_) {
        pts_.clear();
        keys_.clear();
    }
}

std::optional<size_t> FrameIndex::KeyframeOf(size_t n) const {
    const auto after =
        std::upper_bound(keys_.begin(), keys_.end(), pts_[n],
                         [](int64_t pts, const Keyframe& key) { return pts < key.pts; });
    // `after` is the first keyframe shown later than frame n. With keyframes at 0, 250 and 500, a
    // frame at 300 finds 500, place 2, so the answer is place 1.
    if (after == keys_.begin()) return std::nullopt;
    return size_t(after - keys_.begin()) - 1;
}

bool FrameIndex::ReachedFrom(size_t from, size_t n) const {
    const std::optional<size_t> key = KeyframeOf(n);
    return n > from && key && keys_[*key].pts <= pts_[from];
}

std::optional<int64_t> FrameIndex::SeekPoint(size_t n, size_t back) const {
    const std::optional<size_t> key = KeyframeOf(n);
    // Keeps the unsigned subtraction below from wrapping: from place 1, `back` may be 0 or 1, and
    // 2 gives none.
    if (!key || back > *key) return std::nullopt;
    return keys_[*key - back].seek;
}

}  // namespace media

/*
 * Opens the source a second time and passes the packets of its copied streams to the writer. Peek
 * keeps at most one pending packet in next_, flagged by has_next_, and WriteUntil and WriteRest
 * decide whether it is written, dropped or left for a later call. WriteRest drops packets past the
 * cut, so it comes after the last WriteUntil.
 */
#include "media/copied_streams.h"

#include "media/media_error.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace media {

CopiedStreams::CopiedStreams(const std::string& path, const MediaReader& source,
                             MediaWriter& writer)
    : described_(source.described()), writer_(writer), next_(NewPacket()) {
    AVFormatContext* opened = nullptr;
    Check(avformat_open_input(&opened, path.c_str(), nullptr, nullptr),
          "cannot open " + described_ + " again for its streams");
    input_.reset(opened);
    Check(avformat_find_stream_info(input_.get(), nullptr), "cannot read " + described_);
    // The streams are found by reading, as they were the first time: the
    // same bytes show the same streams, in the same order.
    const AVFormatContext& first = source.input();
    bool same = input_->nb_streams == first.nb_streams;
    for (unsigned i = 0; same && i < first.nb_streams; ++i)
        same = input_->streams[i]->codecpar->codec_type == first.streams[i]->codecpar->codec_type &&
               input_->streams[i]->codecpar->codec_id == first.streams[i]->codecpar->codec_id;
    if (!same)
        throw MediaError(described_ + " showed other streams when it was opened again: was it " +
                         "changed while kestrova read it?");
    is_copied_.assign(input_->nb_streams, false);
    for (int index : source.copied())
        is_copied_[size_t(index)] = true;
    copied_count_ = source.copied().size();
    // Where the timestamps may jump, every stream is read, as the video's
    // reading reads them, so that both move them alike.
    timeline_.emplace(*input_);
    // Peek drops packets of uncopied streams anyway; discarding them here spares the demuxer
    // returning them.
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (!is_copied_[i] && !timeline_->active()) input_->streams[i]->discard = AVDISCARD_ALL;
}

// Repeated calls return the same packet until has_next_ is cleared. False means the end of the
// input; a read error throws.
bool CopiedStreams::Peek() {
    while (!has_next_ && !ended_) {
        const int read = av_read_frame(input_.get(), next_.get());
        if (read == AVERROR_EOF) {
            ended_ = true;
            break;
        }
        Check(read, "cannot read " + described_);
        timeline_->Place(*next_);
        const size_t stream = size_t(next_->stream_index);
        if (stream < is_copied_.size() && is_copied_[stream]) {
            next_->time_base = input_->streams[stream]->time_base;
            has_next_ = true;
        } else {
            av_packet_unref(next_.get());
        }
    }
    return has_next_;
}

void CopiedStreams::WriteNext() {
    has_next_ = false;
    if (cut_.Keeps(*next_))
        writer_.WriteCopied(*next_);
    else
        av_packet_unref(next_.get());
}

void CopiedStreams::WriteUntil(int64_t pts, AVRational time_base) {
    while (Peek()) {
        const int64_t start = next_->pts != AV_NOPTS_VALUE ? next_->pts : next_->dts;
        // Equal times are written: 1500 in 1/1000 against 45 in 1/30 is 1.5 s on both sides, so
        // the packet goes out. A later one stays pending for the next call. A packet with neither
        // pts nor dts cannot be compared and goes out at once.
        if (start != AV_NOPTS_VALUE && av_compare_ts(start, next_->time_base, pts, time_base) > 0)
            return;
        WriteNext();
    }
}

// One packet past the cut does not end the reading, since other streams may still have earlier
// ones. It stops once each copied stream has shown such a packet, or at the end of the input.
void CopiedStreams::WriteRest() {
    std::vector<bool> past(is_copied_.size(), false);
    size_t streams_past = 0;
    while (streams_past < copied_count_ && Peek()) {
        if (!cut_.Past(*next_)) {
            WriteNext();
            continue;
        }
        const size_t stream = size_t(next_->stream_index);
        // Counted once per stream, or two late packets of one stream would pass for two finished
        // streams.
        if (!past[stream]) {
            past[stream] = true;
            ++streams_past;
        }
        has_next_ = false;
        av_packet_unref(next_.get());
    }
}

}  // namespace media

// The packets of the streams a media file's copy keeps (audio, subtitles,
// data), read from a second opening of the file, apart from its video: each
// is written as the video written reaches its time. However the file
// interleaves its streams (audio that runs on long after the video ends, a
// video that starts late), memory holds one packet beyond the video, and a
// part of the video gets the packets that play with it (StreamCut).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "media/av_handles.h"
#include "media/media_reader.h"
#include "media/media_writer.h"
#include "media/stream_cut.h"
#include "media/timeline.h"

namespace media {

class CopiedStreams {
  public:
    // Opens `path` again for the streams `source` copies, to be written by
    // `writer`, which must outlive this. Throws MediaError, also when the
    // file does not show the same streams again.
    CopiedStreams(const std::string& path, const MediaReader& source, MediaWriter& writer);

    // As StreamCut's: packets that finish playing by `pts` are left out
    // (the first frame written, when it is not the stream's first), and
    // those that start from it on (the end of the last frame written, when
    // it is not the stream's last).
    void StartAt(int64_t pts, AVRational time_base) { cut_.StartAt(pts, time_base); }
    void EndAt(int64_t pts, AVRational time_base) { cut_.EndAt(pts, time_base); }

    // Writes, in file order, the packets up to the first that starts after
    // `pts` (a frame just written), which waits for a later frame. Throws
    // MediaError.
    void WriteUntil(int64_t pts, AVRational time_base);
    // After the last frame: writes the rest as it is read, to the end of the
    // file or, after EndAt, until every stream has shown a packet past the
    // end (files interleave their streams loosely). Throws MediaError.
    void WriteRest();

  private:
    // Reads the next copied packet into next_ unless it holds one: false at
    // the end of the file.
    bool Peek();
    // next_ written if the cut keeps it, else dropped.
    void WriteNext();

    std::string described_;
    MediaWriter& writer_;
    InputContextPtr input_;
    std::optional<Timeline> timeline_;  // as the video's reading moves its packets
    std::vector<bool> is_copied_;       // by stream index
    size_t copied_count_ = 0;
    StreamCut cut_;
    PacketPtr next_;  // read and not yet written, when has_next_
    bool has_next_ = false;
    bool ended_ = false;
};

}  // namespace media

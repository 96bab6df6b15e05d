// The media module's side of a media OUTPUT: the filtered frames encoded,
// the copied streams written as the video reaches them, and a part's
// streams and chapters cut to the frames it writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/media/media_files.h"
#include "cli/media/module/media_source.h"
#include "media/copied_streams.h"
#include "media/fd_io.h"
#include "media/media_writer.h"
#include "media/stream_cut.h"

namespace cli {

class FileSink final : public MediaSink {
  public:
    // Throws InputError for what the user can change (an encoder or a
    // stream the container does not take), media::MediaError for the rest.
    FileSink(const std::string& path, const std::string& described, const FileSource& input,
             const MediaSettings& settings);

    void Start(int fd) override;
    std::vector<std::string> Notes() const override { return writer_.notes(); }
    void Write(FrameJob& job) override;
    void Finish() override;

  private:
    void WriteFrame(FrameJob& job);

    const FileSource& input_;
    media::MediaWriter writer_;
    std::optional<media::FdIo> io_;
    std::optional<media::CopiedStreams> copied_;  // when the source has streams to copy
    const bool cut_start_;                        // the first frame written is not the first
    const bool cut_end_;                          // the last frame written may not be the last
    bool written_ = false;                        // a frame has been written
    std::optional<int64_t> end_;                  // when the last frame written stops showing
    media::StreamCut span_;  // where the frames written cut the source's streams and chapters
};

}  // namespace cli

// The media module's side of a media OUTPUT for a YUV4MPEG2 INPUT, which the
// command reads itself: the filtered frames encoded, each timed by its
// number at the header's rate, with the header's field order, aspect ratio,
// chroma siting and range.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/media/media_files.h"
#include "media/av_handles.h"
#include "media/fd_io.h"
#include "media/media_reader.h"
#include "media/media_writer.h"

namespace cli {

class StreamSink final : public MediaSink {
  public:
    // `header_line` is the stream's header (without its newline),
    // `input_described` names the stream in messages. Throws InputError for
    // what the user can change, media::MediaError for the rest.
    StreamSink(const std::string& path, const std::string& described,
               const std::string& header_line, const std::string& input_described,
               const MediaSettings& settings);

    void Start(int fd) override;
    std::vector<std::string> Notes() const override;
    void Write(FrameJob& job) override;
    void Finish() override;

  private:
    std::string input_described_;
    media::VideoFormat video_;
    bool rate_assumed_;  // the header says no rate (F0:0)
    media::MediaWriter writer_;
    std::optional<media::FdIo> io_;
    media::FramePtr props_ = media::NewFrame();  // each frame's timestamp and flags
};

}  // namespace cli

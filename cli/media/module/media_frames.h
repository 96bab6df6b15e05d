// The media module's side of the tuning page's frames: a media file's video
// read in any order through an index of its stream (media/frame_index.h).
// A frame is found by seeking to the keyframe it decodes from and decoding
// on to its timestamp, or by decoding on where it follows the frame read
// last; a file whose packets carry no timestamps is read from the start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/media/media_files.h"
#include "media/frame_bridge.h"
#include "media/frame_index.h"
#include "media/media_reader.h"

namespace cli {

class FileFrames final : public RandomFrames {
  public:
    // Throws as FileSource does.
    FileFrames(const std::string& path, const std::string& described,
               const MediaSettings& settings);

    const std::string& header_line() const override { return header_line_; }
    int64_t frame_count() const override { return int64_t(index_->frames()); }
    double Seconds(int64_t n) const override;
    void Read(int64_t n, FrameJob& job) override;

  private:
    // The frame of timestamp `pts` from the reader, read on to it; null where
    // the reader ends or passes it.
    const AVFrame* DecodeTo(int64_t pts);
    // Frame n counted from the start, for a file without timestamps.
    const AVFrame* CountTo(int64_t n);
    void Reopen();

    const std::string path_;
    const std::string described_;
    const MediaSettings settings_;
    std::optional<media::MediaReader> reader_;
    std::optional<media::FrameIndex> index_;
    std::string header_line_;
    media::FrameBridge bridge_;
    std::optional<int64_t> last_;  // the frame the reader gave last, where known
    int64_t given_ = 0;            // frames the reader has given since it was opened
};

}  // namespace cli

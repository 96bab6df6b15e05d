// A YUV4MPEG2 file's frames read in any order: each frame's offset found
// when the file is opened, by reading its FRAME line and stepping over its
// planes (pread(2), so that a file of hours is indexed without reading its
// pictures). A last frame cut short is left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/run/random_frames.h"
#include "y4m/y4m.h"

namespace cli {

class Y4mFrames final : public RandomFrames {
  public:
    // `fd` is a regular file's, open for as long as this is; `described`
    // names it in messages. Throws y4m::StreamError (y4m::NotYuv4mpeg where
    // it does not start as YUV4MPEG2) and std::system_error.
    Y4mFrames(int fd, const std::string& described);

    const y4m::Header& header() const { return header_; }
    const std::string& header_line() const override { return header_.line; }
    int64_t frame_count() const override { return int64_t(offsets_.size()); }
    double Seconds(int64_t n) const override;
    void Read(int64_t n, FrameJob& job) override;

  private:
    // The line at `offset`, without its newline; false where the file ends
    // before a newline within `max_bytes`.
    bool LineAt(int64_t offset, size_t max_bytes, std::string& line) const;

    const int fd_;
    const std::string described_;
    y4m::Header header_;
    std::vector<int64_t> offsets_;    // of each frame's planes
    std::vector<std::string> lines_;  // each frame's FRAME line
};

}  // namespace cli

// The media module's side of a media INPUT: the file's video decoded into
// the run's jobs, in the engine's planar layout.
#pragma once

#include <string>
#include <vector>

#include "cli/media/media_files.h"
#include "media/av_handles.h"
#include "media/frame_bridge.h"
#include "media/media_reader.h"

namespace cli {

// What a job of a media run carries besides its planes: the source frame,
// without its image, for its timestamp, flags and side data.
struct MediaCarried : FrameExtra {
    media::FramePtr props = media::NewFrame();
};

// The reader's options for `settings`. Throws UsageError for a --pix-fmt
// libavutil does not know.
media::ReaderOptions ReaderOptionsFrom(const MediaSettings& settings);

class FileSource final : public MediaSource {
  public:
    // Throws InputError for what the user can change (a format the filter
    // does not take, a stream that is not video, a --pix-fmt libavutil does
    // not know: UsageError), media::MediaError naming the file for the rest.
    FileSource(const std::string& path, const std::string& described,
               const MediaSettings& settings);

    const std::string& header_line() const override { return header_line_; }
    int64_t expected_frames() const override { return reader_.video().expected_frames; }
    int64_t first_frame() const override { return reader_.skipped(); }
    bool field_order_stated() const override { return reader_.video().field_order_stated; }
    std::vector<std::string> Notes(bool y4m_output) const override;
    std::string Damage() const override;
    // The frames before --start are dropped by the reader, unchecked, and
    // skipped by the engine: they carry nothing. Throws InputError for a
    // change of size or format the run cannot take.
    bool Read(FrameJob& job) override;

    const std::string& path() const { return path_; }
    const media::MediaReader& reader() const { return reader_; }

  private:
    std::string path_;
    media::MediaReader reader_;
    std::string header_line_;
    int64_t number_ = 0;
    media::FrameBridge bridge_;
};

}  // namespace cli

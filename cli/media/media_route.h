// Media files for the command: a file libavformat opens as INPUT, a file
// whose extension names a container as OUTPUT. In a build without the media
// library each refuses, saying so.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/run/frame_job.h"
#include "cli/run/frame_source.h"
#include "y4m/y4m.h"

namespace cli {

// Whether this build reads and writes media files; one that does not says
// so with this message.
bool MediaBuilt();
inline constexpr const char* kNoMediaMessage =
    "this kestrova reads and writes YUV4MPEG2 alone (it was built without FFmpeg's libraries)";

// Whether OUTPUT is a media file: a name whose extension names a container
// other than YUV4MPEG2. "-", descriptor names and names without an
// extension are YUV4MPEG2, as are all names in a build without media.
bool NamesMediaFile(const std::string& output);

// A media file's video for the run engine. Throws InputError for what the
// user can change (a format the filter does not take, a stream that is not
// video), std::runtime_error naming the file for the rest.
class MediaInput {
  public:
    MediaInput(const std::string& path, const std::string& described, const Options& options);
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // The video as a YUV4MPEG2 header: what the filter and a y4m OUTPUT get.
    const y4m::Header& header() const;
    // Frames from --start on carry their timestamps and packets.
    FrameSource& source();
    // The frames the duration promises; 0 when not known.
    int64_t expected_frames() const;
    // Notes for standard error: a conversion, streams a y4m OUTPUT leaves out.
    std::vector<std::string> Notes(bool y4m_output) const;

    struct State;
    State& state() { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// A media file OUTPUT for the frames of `input`: set up (every stream
// checked) before anything is written, started on the descriptor of the
// run's output file, given the filtered jobs in order, finished.
class MediaOutput {
  public:
    MediaOutput(const std::string& path, const std::string& described, MediaInput& input,
                const Options& options);
    ~MediaOutput();
    MediaOutput(const MediaOutput&) = delete;
    MediaOutput& operator=(const MediaOutput&) = delete;

    std::vector<std::string> Notes() const;
    void Start(int fd);
    void Write(FrameJob& job);
    // The streams' last packets (cut to the last frame with --end), the
    // encoder's last frames and the trailer. Call after the run.
    void Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace cli

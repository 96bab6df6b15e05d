// All that the command and its media module (kestrova_media.so, built from
// cli/media/module/) share: what a media run takes from the options
// (MediaSettings), the media file INPUT and OUTPUT the run engine reads and
// writes (MediaSource, MediaSink), the module's services that open them
// (MediaFiles) and its one export (MediaEntry). The command loads the module
// only for a run that reads or writes a media file (cli/media/media_route.h),
// so that a YUV4MPEG2 run loads none of FFmpeg's libraries.
//
// Both are built together, by one compiler, and the module's one export is
// versioned by its symbol script: a module of another build is refused when
// it is loaded. Errors cross as exceptions: InputError and UsageError
// (cli/input_error.h) for what the user can change (libstdc++ matches them
// across the two by name), std::runtime_error naming the file for the rest,
// std::bad_alloc. The module is never unloaded, so that what it made and
// what it threw outlive every scope of the command's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/run/frame_job.h"
#include "cli/run/frame_source.h"
#include "cli/run/random_frames.h"

namespace cli {

// What a media run takes from the command's options.
struct MediaSettings {
    int first = 0;            // --start: frames before it are read and skipped
    std::optional<int> last;  // --end: the last frame written
    // --start and --end as times on the video's clock, in seconds from its
    // first frame: the frames shown before start_time are skipped as those
    // before `first`, and those from end_time on are not read.
    std::optional<double> start_time;
    std::optional<double> end_time;
    int threads = 0;                  // the decoder's and the encoder's; 0: libavcodec's choice
    std::optional<int> video_stream;  // the file's stream index; none: its first video stream
    std::string pix_fmt;              // filter and write in this format; empty: the source's
    std::string codec;                // the video encoder; empty: the container's default
    std::vector<std::pair<std::string, std::string>> codec_options;  // KEY=VALUE, in order
    bool audio = true;                                               // the streams copied
    bool subtitles = true;
    bool data = true;
    // Where notes on the run go as it goes (damage concealed, timestamps
    // repaired), from the reading or the writing thread; empty: nowhere.
    std::function<void(const std::string&)> note;
    bool verbose = false;  // FFmpeg's libraries' own lines go to `note` too
    // OUTPUT's fields: 't' top field first, 'b', 'p' progressive; 0: the source's.
    char field_order = 0;
    bool scale_changes = false;  // a later size or format is scaled to the first's
};

// A media file's video for the run engine: frames from the first on, each
// carrying its timestamp and flags in FrameJob::extra.
class MediaSource : public FrameSource {
  public:
    // The video as a YUV4MPEG2 header line (without its newline): what the
    // filter and a YUV4MPEG2 OUTPUT get.
    virtual const std::string& header_line() const = 0;
    // The frames the duration promises; 0 when not known.
    virtual int64_t expected_frames() const = 0;
    // The number of the first frame the source reads after those it skips
    // for --start (a frame number, or the first shown from its time on), or
    // of the frames in the file where it ends before.
    virtual int64_t first_frame() const = 0;
    // Whether the frames or the file say whether the video is interlaced;
    // else its frames are written as progressive for want of a word.
    virtual bool field_order_stated() const = 0;
    // Notes for standard error: a conversion, streams a YUV4MPEG2 OUTPUT
    // leaves out.
    virtual std::vector<std::string> Notes(bool y4m_output) const = 0;
    // For the closing line, once every frame is read: the damage concealed
    // ("3 damaged frames concealed"); empty when there was none.
    virtual std::string Damage() const = 0;
};

// A media file OUTPUT for the frames of a MediaSource: made (every stream
// checked) before anything is written, started on the descriptor of the
// run's output file, given the filtered jobs in order, finished.
class MediaSink {
  public:
    virtual ~MediaSink() = default;
    // Writes the container's header.
    virtual void Start(int fd) = 0;
    // Notes for standard error on the choices made; complete after Start.
    virtual std::vector<std::string> Notes() const = 0;
    virtual void Write(FrameJob& job) = 0;
    // The copied streams' last packets, the encoder's last frames and the
    // trailer. Call after the run.
    virtual void Finish() = 0;
};

// Names an option may take, each with a line on what it is: (libx264,
// "libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10"), in name order.
using NamedValues = std::vector<std::pair<std::string, std::string>>;

// The module's services. Throws as above.
class MediaFiles {
  public:
    // The FFmpeg libraries the module runs with: "libavformat 59.27.100,
    // libavcodec 59.37.100, libavutil 57.28.100, libswscale 6.7.100".
    virtual std::string LibraryVersions() const = 0;
    // What --codec may name: libavcodec's video encoders.
    virtual NamedValues VideoEncoders() const = 0;
    // What --pix-fmt may name: the formats the filter takes as they are.
    virtual NamedValues PixelFormats() const = 0;
    // Whether libavformat writes a container for the name's extension
    // (YUV4MPEG2's own aside).
    virtual bool NamesContainer(const std::string& name) const = 0;
    // `described` names the file in messages ("\"in.mkv\"").
    virtual std::unique_ptr<MediaSource> OpenInput(const std::string& path,
                                                   const std::string& described,
                                                   const MediaSettings& settings) = 0;
    // The video of `path` read in any order (the tuning page): its stream
    // indexed when it is opened, frames found by their timestamps.
    virtual std::unique_ptr<RandomFrames> OpenFrames(const std::string& path,
                                                     const std::string& described,
                                                     const MediaSettings& settings) = 0;
    // For the frames of `input`, which this module opened and which must
    // outlive the sink.
    virtual std::unique_ptr<MediaSink> OpenOutput(const std::string& path,
                                                  const std::string& described, MediaSource& input,
                                                  const MediaSettings& settings) = 0;
    // For the frames of a YUV4MPEG2 stream the command reads, of the header
    // `header_line` (without its newline); `input_described` names the
    // stream in messages.
    virtual std::unique_ptr<MediaSink> OpenStreamOutput(const std::string& path,
                                                        const std::string& described,
                                                        const std::string& header_line,
                                                        const std::string& input_described,
                                                        const MediaSettings& settings) = 0;

  protected:
    ~MediaFiles() = default;
};

// The module's one export, extern "C" at this symbol version: the services,
// which live as long as the module.
using MediaEntry = MediaFiles* (*)();
inline constexpr const char* kMediaEntryName = "kestrova_media_files";
inline constexpr const char* kMediaEntryVersion = "KESTROVA_MEDIA_4";

}  // namespace cli

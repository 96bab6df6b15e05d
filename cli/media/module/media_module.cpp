// The media module, kestrova_media.so: the command's media files
// (cli/media/media_files.h) through FFmpeg's libraries, loaded by the
// command only for a run that needs them.
#include <memory>
#include <string>

#include "cli/media/media_files.h"
#include "cli/media/module/media_frames.h"
#include "cli/media/module/media_sink.h"
#include "cli/media/module/media_source.h"
#include "cli/media/module/stream_sink.h"
#include "media/libav_log.h"
#include "media/library_info.h"
#include "media/pixel_formats.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace cli {

namespace {

class FileServices final : public MediaFiles {
  public:
    FileServices() {
        // libav's own lines reach no one: the command says in its words what
        // they mean, and an error names the file and the cause.
        media::RouteLibavLog(nullptr);
    }

    std::string LibraryVersions() const override { return media::LibraryVersions(); }

    NamedValues VideoEncoders() const override { return media::VideoEncoders(); }

    NamedValues PixelFormats() const override { return media::FormatsTaken(); }

  private:
    // libav's own lines, for the run: to its notes with --verbose.
    static void Route(const MediaSettings& settings) {
        media::RouteLibavLog(settings.verbose ? settings.note : nullptr);
    }

  public:
    bool NamesContainer(const std::string& name) const override {
        const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
        return format && std::string(format->name) != "yuv4mpegpipe";
    }

    std::unique_ptr<MediaSource> OpenInput(const std::string& path, const std::string& described,
                                           const MediaSettings& settings) override {
        Route(settings);
        return std::make_unique<FileSource>(path, described, settings);
    }

    std::unique_ptr<RandomFrames> OpenFrames(const std::string& path, const std::string& described,
                                             const MediaSettings& settings) override {
        return std::make_unique<FileFrames>(path, described, settings);
    }

    std::unique_ptr<MediaSink> OpenOutput(const std::string& path, const std::string& described,
                                          MediaSource& input,
                                          const MediaSettings& settings) override {
        // Every MediaSource the command holds came from OpenInput.
        Route(settings);
        return std::make_unique<FileSink>(path, described, static_cast<FileSource&>(input),
                                          settings);
    }

    std::unique_ptr<MediaSink> OpenStreamOutput(const std::string& path,
                                                const std::string& described,
                                                const std::string& header_line,
                                                const std::string& input_described,
                                                const MediaSettings& settings) override {
        Route(settings);
        return std::make_unique<StreamSink>(path, described, header_line, input_described,
                                            settings);
    }
};

}  // namespace

}  // namespace cli

// The module's one export (kestrova_media.map).
extern "C" [[gnu::visibility("default")]] cli::MediaFiles* kestrova_media_files() {
    static cli::FileServices services;
    return &services;
}

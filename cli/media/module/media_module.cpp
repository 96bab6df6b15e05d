// The media module, kestrova_media.so: the command's media files
// (cli/media/media_files.h) through FFmpeg's libraries, loaded by the
// command only for a run that needs them.
#include <memory>
#include <string>

#include "cli/media/media_files.h"
#include "cli/media/module/media_frames.h"
#include "cli/media/module/media_sink.h"
#include "cli/media/module/media_source.h"
#include "media/library_info.h"
#include "media/pixel_formats.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace cli {

namespace {

class FileServices final : public MediaFiles {
  public:
    FileServices() {
        // libav's own messages: errors only, after which ours names the file.
        av_log_set_level(AV_LOG_ERROR);
    }

    std::string LibraryVersions() const override { return media::LibraryVersions(); }

    NamedValues VideoEncoders() const override { return media::VideoEncoders(); }

    NamedValues PixelFormats() const override { return media::FormatsTaken(); }

    bool NamesContainer(const std::string& name) const override {
        const AVOutputFormat* format = av_guess_format(nullptr, name.c_str(), nullptr);
        return format && std::string(format->name) != "yuv4mpegpipe";
    }

    std::unique_ptr<MediaSource> OpenInput(const std::string& path, const std::string& described,
                                           const MediaSettings& settings) override {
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
        return std::make_unique<FileSink>(path, described, static_cast<FileSource&>(input),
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

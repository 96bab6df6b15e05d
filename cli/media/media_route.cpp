/*
 * Passes the command's media requests on to the module's MediaFiles, with the options turned into
 * a fresh MediaSettings for each open. Media() keeps one loaded module for the process: the first
 * call to reach it loads the library, later ones reuse it. An OUTPUT name that its extension alone
 * settles is answered before that. What the load or a service throws goes straight to the caller.
 */
#include "cli/media/media_route.h"

#include <stdexcept>

#include "cli/module_path.h"
#include "cli/progress.h"
#include "loader/shared_library.h"

namespace cli {

namespace {

// The media module at `path`, never unloaded: what it made and threw
// outlive the command's scopes (see media_files.h), and what FFmpeg's
// libraries keep for the whole process stays theirs, not a leak, until the
// process ends.
loader::SharedLibrary Loaded(const std::string& path) {
    // Turns the loader's own error into the std::runtime_error that callers are promised, with the
    // path tried in front of the cause.
    try {
        return loader::SharedLibrary(path, loader::SharedLibrary::Unload::kNever);
    } catch (const loader::LoadError& error) {
        throw std::runtime_error("cannot load the media module \"" + path + "\": " + error.what());
    }
}

class MediaModule {
  public:
    MediaModule() : path_(FindMediaModule()), library_(Loaded(path_)) {
        void* entry = library_.Symbol(kMediaEntryName, kMediaEntryVersion);
        if (!entry)
            throw std::runtime_error("the media module \"" + path_ + "\" has no entry point " +
                                     kMediaEntryName + "@" + kMediaEntryVersion +
                                     ": it is not this kestrova's");
        // The object is a static of the module's, so it is used here but never deleted.
        files_ = reinterpret_cast<MediaEntry>(entry)();
    }

    MediaFiles& files() const { return *files_; }

  private:
    // Must stay declared before library_: members are initialised in this order, and library_ is
    // loaded from path_.
    std::string path_;
    loader::SharedLibrary library_;
    MediaFiles* files_ = nullptr;
};

// Loaded once; a load that fails is tried again by the next call.
MediaFiles& Media() {
    static const MediaModule module;
    return module.files();
}

MediaSettings SettingsFrom(const Options& options) {
    // The options say what to leave out, the settings what to keep, hence the negations: no_audio
    // true gives audio false. Under kQuiet the null function pointer makes an empty std::function,
    // which means no notes.
    return {.first = options.start,
            .last = options.end,
            .start_time = options.start_time,
            .end_time = options.end_time,
            .threads = options.threads,
            .video_stream = options.video_stream,
            .pix_fmt = options.pix_fmt,
            .codec = options.codec,
            .codec_options = options.codec_options,
            .audio = !options.no_audio,
            .subtitles = !options.no_subtitles,
            .data = !options.no_data,
            .note = options.reporting == Reporting::kQuiet ? nullptr : PrintNote,
            .verbose = options.verbose,
            .field_order = options.field_order,
            .scale_changes = options.scale_changes};
}

}  // namespace

bool MediaBuilt() {
    return true;
}

bool NamesMediaFile(const std::string& output) {
    const std::string extension = OutputExtension(output);
    // Decided without Media(), so that "clip.y4m" or a bare "clip" loads no module; "clip.mkv"
    // goes on to ask it.
    if (extension.empty() || extension == "y4m") return false;
    return Media().NamesContainer(output);
}

std::unique_ptr<MediaSource> OpenMediaInput(const std::string& path, const std::string& described,
                                            const Options& options) {
    return Media().OpenInput(path, described, SettingsFrom(options));
}

std::unique_ptr<RandomFrames> OpenMediaFrames(const std::string& path, const std::string& described,
                                              const Options& options) {
    return Media().OpenFrames(path, described, SettingsFrom(options));
}

// `input` must come from OpenMediaInput: the module casts it to its own FileSource by static_cast,
// and the sink keeps a reference to it.
std::unique_ptr<MediaSink> OpenMediaOutput(const std::string& path, const std::string& described,
                                           MediaSource& input, const Options& options) {
    return Media().OpenOutput(path, described, input, SettingsFrom(options));
}

std::unique_ptr<MediaSink> OpenMediaOutput(const std::string& path, const std::string& described,
                                           const std::string& header_line,
                                           const std::string& input_described,
                                           const Options& options) {
    return Media().OpenStreamOutput(path, described, header_line, input_described,
                                    SettingsFrom(options));
}

std::string MediaLibraryVersions() {
    return Media().LibraryVersions();
}

NamedValues MediaValues(MediaNames names) {
    // Every value other than kPixelFormats gets the encoders, so a new enumerator needs a branch
    // here.
    return names == MediaNames::kPixelFormats ? Media().PixelFormats() : Media().VideoEncoders();
}

}  // namespace cli

// kestrova: filters a YUV4MPEG2 stream through the Kestrova plugin, loaded
// through the stand-in frame server as any frame server would load it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/frame_filter.h"
#include "cli/frame_job.h"
#include "cli/frame_run.h"
#include "cli/input_error.h"
#include "cli/input_hint.h"
#include "cli/module_path.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/preview.h"
#include "cli/progress.h"
#include "cli/sample.h"
#include "cli/stats_file.h"
#include "convert/frames.h"
#include "cpu/cpu.h"
#include "host/frame_buffer.h"
#include "host/host_error.h"
#include "host/script_environment.h"
#include "host/stream_clip.h"
#include "y4m/y4m.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadUsageOrInput = 2;
constexpr int kBrokenPipe = 128 + SIGPIPE;

using cli::InputError;

class Input {
  public:
    explicit Input(const std::string& path)
        : described_(path == "-" ? "standard input" : "\"" + path + "\"") {
        if (path == "-") return;
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw InputError("cannot open \"" + path + "\": " + std::strerror(errno));
        struct stat st {};
        if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd_);
            throw InputError("INPUT \"" + path + "\" is a directory");
        }
        owned_ = true;
    }
    ~Input() {
        if (owned_) close(fd_);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    int fd() const { return fd_; }
    // How messages name the input.
    const std::string& described() const { return described_; }

  private:
    std::string described_;
    int fd_ = STDIN_FILENO;
    bool owned_ = false;
};

// A file the run writes (`what` names it in messages: "OUTPUT", "--stats"),
// refused when it is the regular file INPUT reads under whatever name (a
// link, a hard link, "./"), and with -n when it would replace a file.
cli::OutputTarget CheckedOutput(const Input& input, const std::string& name,
                                const std::string& what, const cli::Options& options) {
    cli::OutputTarget target = cli::ResolveOutput(name, what);
    target.keep_existing = options.no_clobber;
    struct stat in {};
    const std::string named =
        (target.name == "-" ? std::string() : what + " ") + target.Described();
    if (fstat(input.fd(), &in) == 0 && S_ISREG(in.st_mode) && target.Is(in))
        throw InputError(named + " is the same file as INPUT");
    if (options.no_clobber && target.kind == cli::OutputTarget::Kind::kReplace && target.exists)
        throw InputError(named + " exists, and -n keeps it");
    return target;
}

// The --stats file, checked against INPUT and OUTPUT.
std::optional<cli::OutputTarget> CheckedStats(const Input& input, const cli::OutputTarget& output,
                                              const cli::Options& options) {
    if (options.stats.empty()) return std::nullopt;
    cli::OutputTarget target = CheckedOutput(input, options.stats, "--stats", options);
    if (target.SameAs(output))
        throw InputError("--stats " + target.Described() + " is the same file as OUTPUT");
    return target;
}

// Frames of a regular file, estimated from its size; 0 for anything else.
int64_t FramesInFile(int fd, const y4m::Reader& reader) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const int64_t frame = reader.header().frame_bytes() + int64_t(sizeof "FRAME\n" - 1);
    return (int64_t(st.st_size) - int64_t(reader.header_bytes())) / frame;
}

// The frames the run writes, of the frames in the file (0: not known).
int64_t FramesToWrite(int64_t in_file, const cli::Options& options) {
    if (in_file == 0) return options.end ? *options.end - options.start + 1 : 0;
    const int64_t last = options.end ? std::min<int64_t>(*options.end, in_file - 1) : in_file - 1;
    return std::max<int64_t>(last - options.start + 1, 0);
}

// A pipe whose one byte wakes a reader that waits for input, when a run
// gives up.
class CancelPipe {
  public:
    CancelPipe() {
        if (pipe2(fds_, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    }
    ~CancelPipe() {
        close(fds_[0]);
        close(fds_[1]);
    }
    CancelPipe(const CancelPipe&) = delete;
    CancelPipe& operator=(const CancelPipe&) = delete;

    int read_end() const { return fds_[0]; }
    void Cancel() const {
        const char byte = 0;
        while (write(fds_[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }

  private:
    int fds_[2];
};

// The input stream, where the run writes, and the module that filters.
class Session {
  public:
    explicit Session(const cli::Options& options)
        : input(options.input),
          output(options.preview.empty()
                     ? CheckedOutput(input, options.output, "OUTPUT", options)
                     : CheckedOutput(input, options.preview, "--preview", options)),
          stats(CheckedStats(input, output, options)),
          reader(y4m::ReadFrom(input.fd(), input.described(), cancel.read_end())),
          header(reader.header()),
          module(options.plugin.empty() ? cli::FindModule() : options.plugin) {
        // Loaded once here, so that a module that cannot be loaded is
        // refused before any frame is read; the workers' own loads share it.
        loaded.LoadPlugin(module);
    }

    Input input;
    cli::OutputTarget output;
    std::optional<cli::OutputTarget> stats;
    CancelPipe cancel;
    y4m::Reader reader;
    const y4m::Header& header;
    std::string module;
    host::ScriptEnvironment loaded;
};

// Source, result and check-mode selection of one frame, as a PNG.
int WritePreview(Session& session, const cli::Options& options) {
    const int width = session.header.width, height = session.header.height;
    // A view the frame cannot give is refused before any frame is read.
    const cli::PreviewPlan plan = cli::PlanPreview(options, width, height);
    host::ScriptEnvironment env;
    env.LoadPlugin(session.module);
    auto* stream = new host::StreamClip(cli::VideoInfoOf(session.header));
    const PClip source = stream;
    // The frames before are read and skipped; the one shown is packed as the
    // workers of a run pack it.
    cli::FrameJob job;
    for (int n = 0; n <= options.frame; ++n)
        if (!session.reader.ReadFrameBytes(job.frame_line, job.planes))
            throw InputError("--frame " + std::to_string(options.frame) +
                             " is past the end of the stream, which has " + std::to_string(n) +
                             " frames");
    const convert::PlanarFormat format =
        cli::FrameFormatFor(session.header, job.frame_line, options);
    PVideoFrame frame =
        env.NewVideoFrame(cli::VideoInfoOf(session.header), host::kFrameBufferAlignment);
    convert::PackFrame(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel), format,
                       convert::ContiguousPlanes(job.planes.data(), format), frame->GetWritePtr(),
                       frame->GetPitch());
    stream->SetFrame(options.frame, std::move(frame));
    const PClip result_clip = cli::MakeFilter(env, source, options, options.checkmode);
    const PClip selection = cli::MakeFilter(env, source, options, true);
    const PVideoFrame original = source->GetFrame(options.frame, &env);
    const PVideoFrame result = result_clip->GetFrame(options.frame, &env);
    const PVideoFrame selected = selection->GetFrame(options.frame, &env);
    const cli::PreviewView view = cli::ChooseView(plan, *selected, width, height, options.frame);
    const cli::RgbPicture picture = cli::DrawPreview(*original, *result, *selected, view);

    cli::OutputFile png(session.output);
    cli::WritePng(png.fd(), png.described(), picture);
    png.Commit();
    if (options.reporting != cli::Reporting::kQuiet)
        std::fprintf(stderr, "kestrova: wrote %s (source, result, selection): %s; %s\n",
                     options.preview.c_str(), cli::DescribeArea(view).c_str(),
                     cli::DescribeSelection(view).c_str());
    return 0;
}

// Notes on standard error, unless --quiet.
void Note(const cli::Options& options, const std::string& text) {
    if (options.reporting != cli::Reporting::kQuiet)
        std::fprintf(stderr, "kestrova: %s\n", text.c_str());
}

// Every frame in order, from INPUT through the filter to OUTPUT.
int FilterStream(Session& session, const cli::Options& options) {
    const y4m::Header& header = session.header;
    std::optional<cli::StatsFile> stats;
    if (session.stats)
        stats.emplace(*session.stats, options.checkmode ? "selected" : "changed",
                      int64_t(header.width / 2) * header.height);
    cli::OutputFile output(session.output);
    y4m::Writer writer(output.fd(), output.described());
    writer.WriteHeader(header);
    if (header.interlacing == 'p')
        Note(options,
             "the stream says its frames are progressive (Ip): they are filtered as usual");
    const bool show = options.reporting == cli::Reporting::kProgress ||
                      (options.reporting == cli::Reporting::kAuto && isatty(STDERR_FILENO));
    cli::Progress progress(
        show, FramesToWrite(FramesInFile(session.input.fd(), session.reader), options));

    const int workers = cli::WorkerCount(options);
    const cli::FrameRunTotals totals = cli::RunFrames({
        .reader = &session.reader,
        .workers = workers,
        .first = options.start,
        .last = options.end,
        .make_filter =
            [&] { return std::make_unique<cli::FrameFilter>(session.module, header, options); },
        .write =
            [&](const cli::FrameJob& job) {
                writer.WriteFrameBytes(job.frame_line, job.planes.data());
                if (stats) stats->Add(job.number, job.counted);
                progress.Update(job.number - options.start + 1);
            },
        .cancel_reading = [&] { session.cancel.Cancel(); },
    });
    // OUTPUT first: the statistics describe it.
    output.Commit();
    if (stats) stats->Commit();
    progress.Finish();
    if (totals.ended && totals.stream_frames <= options.start && options.start > 0)
        Note(options, "the stream has " + std::to_string(totals.stream_frames) +
                          " frames, so --start " + std::to_string(options.start) +
                          " leaves none to write");
    Note(options,
         cli::Summary(totals.frames, header.width, header.height, progress.seconds(), workers,
                      totals.counted, int64_t(totals.frames) * (header.width / 2) * header.height,
                      options.checkmode ? "selected" : "changed"));
    return 0;
}

// Standard descriptors that were closed when the command started; they
// hold /dev/null now.
bool g_closed_at_start[3] = {};

// An output named by its descriptor ("-", /dev/stdout, /dev/fd/N) must be
// one the command was started with: one it opens itself may take that
// number later, and a standard one that was closed would swallow what is
// written. Runs before the command opens anything of its own.
void CheckDescriptorNames(const cli::Options& options) {
    std::vector<std::string> names{options.output, options.stats, options.preview, options.sample};
    if (options.help || options.version) names = {"-"};
    for (const std::string& name : names) {
        const int fd = cli::DescriptorOfName(name);
        if (fd < 0) continue;
        const std::string described = cli::DescribedOutput(name);
        if (fd <= STDERR_FILENO && g_closed_at_start[fd])
            throw std::runtime_error("cannot write " + described +
                                     ": it was closed when kestrova started");
        if (fcntl(fd, F_GETFD) == -1)
            throw std::system_error(errno, std::generic_category(), "cannot write " + described);
    }
}

int Run(int argc, char** argv) {
    const cli::Options options = cli::ParseOptions(argc, argv);
    CheckDescriptorNames(options);
    if (options.help || options.version) {
        const std::string text =
            options.help ? cli::UsageText() : std::string("kestrova ") + KESTROVA_VERSION + "\n";
        y4m::WriteAll(STDOUT_FILENO, text.data(), text.size(), "standard output");
        return 0;
    }
    if (!options.sample.empty()) {
        cli::OutputTarget target = cli::ResolveOutput(options.sample, "--sample");
        if (options.no_clobber && target.kind == cli::OutputTarget::Kind::kReplace && target.exists)
            throw InputError("--sample " + target.Described() + " exists, and -n keeps it");
        cli::OutputFile output(target);
        cli::WriteSample(output.fd(), output.described());
        output.Commit();
        return 0;
    }
    std::optional<Session> session;
    try {
        session.emplace(options);
    } catch (const y4m::NotYuv4mpeg& error) {
        throw InputError(cli::NotYuv4mpegMessage(error.start(), options.input, options.output));
    }
    return options.preview.empty() ? FilterStream(*session, options)
                                   : WritePreview(*session, options);
}

// A closed standard descriptor would be taken by the next file opened, and
// whatever is meant for it would be written into that file: /dev/null
// takes its place first. Runs before anything else opens a file.
bool OpenStandardDescriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
        g_closed_at_start[fd] = true;
    }
    return true;
}

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "kestrova: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (!OpenStandardDescriptors())
        return Fail(kFailed, std::string("cannot open /dev/null: ") + std::strerror(errno));
    cli::InstallSignalHandlers();
    try {
        return Run(argc, argv);
    } catch (const cli::UsageError& error) {
        Fail(kBadUsageOrInput, error.what());
        std::fputs("Try 'kestrova --help'.\n", stderr);
        return kBadUsageOrInput;
    } catch (const y4m::StreamError& error) {
        return Fail(kBadUsageOrInput, error.what());
    } catch (const InputError& error) {
        return Fail(kBadUsageOrInput, error.what());
    } catch (const y4m::BrokenPipe&) {
        return kBrokenPipe;  // the reader downstream has gone: nothing to say
    } catch (const host::HostError& error) {
        // The filter's and the host's own words, as they stand.
        std::fprintf(stderr, "%s\n", error.what());
        return kFailed;
    } catch (const std::exception& error) {
        return Fail(kFailed, error.what());
    }
}

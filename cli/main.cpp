// kestrova: filters a media file or a YUV4MPEG2 stream through the Kestrova
// engine, at the video's own depth and chroma format.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "cli/about.h"
#include "cli/analysis/analysis_json.h"
#include "cli/analysis/findings.h"
#include "cli/analysis/report.h"
#include "cli/descriptors.h"
#include "cli/input.h"
#include "cli/input_error.h"
#include "cli/input_hint.h"
#include "cli/media/media_route.h"
#include "cli/memory_budget.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/output/output_file.h"
#include "cli/output/stats_file.h"
#include "cli/preview/write_preview.h"
#include "cli/progress.h"
#include "cli/run/cancel_pipe.h"
#include "cli/run/frame_filter.h"
#include "cli/run/frame_job.h"
#include "cli/run/frame_run.h"
#include "cli/run/frame_source.h"
#include "cli/sample.h"
#include "cli/tune/tune_command.h"
#include "y4m/io.h"
#include "y4m/y4m.h"

namespace {

constexpr int kFailed = 1;
constexpr int kBadUsageOrInput = 2;
constexpr int kBrokenPipe = 128 + SIGPIPE;

using cli::InputError;

// What -n and -y ask of a file the run writes (`what` names it as below):
// -n keeps an existing file, -y replaces it, and without either the user is
// asked on a terminal, where standard input is one the run does not read.
void CheckReplacing(cli::OutputTarget& target, const std::string& what,
                    const cli::Options& options) {
    if (options.no_clobber) {
        cli::KeepExisting(target, what);
    } else if (!options.replace) {
        const bool reads_stdin =
            options.input == "-" || cli::DescriptorOfName(options.input) == STDIN_FILENO;
        cli::AskBeforeReplacing(target, what, isatty(STDIN_FILENO) && !reads_stdin);
    }
}

// A file the run writes (`what` names it in messages: "OUTPUT", "--stats"),
// refused when it is the regular file INPUT reads under whatever name (a
// link, a hard link, "./"), with -n when it would replace a file, and
// without -y when it would replace one the user does not let it.
cli::OutputTarget CheckedOutput(const cli::Input& input, const std::string& name,
                                const std::string& what, const cli::Options& options) {
    cli::OutputTarget target = cli::ResolveOutput(name, what);
    struct stat in {};
    if (fstat(input.fd(), &in) == 0 && S_ISREG(in.st_mode) && target.Is(in))
        throw InputError((target.name == "-" ? std::string() : what + " ") + target.Described() +
                         " is the same file as INPUT");
    CheckReplacing(target, what, options);
    return target;
}

// The files a run writes beside OUTPUT, each checked against INPUT, OUTPUT
// (none with --analyze) and the others.
struct SideFiles {
    std::optional<cli::OutputTarget> stats;
    std::optional<cli::OutputTarget> json;
    std::optional<cli::OutputTarget> report;
};

SideFiles CheckedSideFiles(const cli::Input& input, const cli::OutputTarget* output,
                           const cli::Options& options) {
    SideFiles files;
    struct Side {
        const std::string& name;
        const char* what;
        std::optional<cli::OutputTarget>& target;
    };
    const Side sides[] = {{options.stats, "--stats", files.stats},
                          {options.json, "--json", files.json},
                          {options.report, "--report", files.report}};
    for (size_t i = 0; i < std::size(sides); ++i) {
        if (sides[i].name.empty()) continue;
        cli::OutputTarget target = CheckedOutput(input, sides[i].name, sides[i].what, options);
        const std::string named = std::string(sides[i].what) + " " + target.Described();
        if (output && target.SameAs(*output))
            throw InputError(named + " is the same file as OUTPUT");
        for (size_t j = 0; j < i; ++j)
            if (sides[j].target && target.SameAs(*sides[j].target))
                throw InputError(named + " is the same file as " + sides[j].what);
        sides[i].target = std::move(target);
    }
    return files;
}

// Whether `target` is this process's standard output.
bool IsStandardOutput(const std::optional<cli::OutputTarget>& target) {
    return target && target->kind == cli::OutputTarget::Kind::kDescriptor &&
           target->descriptor == STDOUT_FILENO;
}

// The frames the run writes, of the frames in the file (0: not known). In 64
// bits: the range may span every int.
int64_t FramesToWrite(int64_t in_file, const cli::Options& options) {
    if (in_file == 0) return options.end ? int64_t{*options.end} - options.start + 1 : 0;
    const int64_t last = options.end ? std::min<int64_t>(*options.end, in_file - 1) : in_file - 1;
    return std::max<int64_t>(last - options.start + 1, 0);
}

// Whether INPUT is read as YUV4MPEG2, by the command's own reader whatever
// OUTPUT is: standard input, anything that is not a regular file, an empty
// file, a file named .y4m, or one that starts as YUV4MPEG2. The rest is a
// media file (in a build that reads them).
bool ReadsAsY4m(const cli::Input& input, const cli::Options& options) {
    if (!cli::MediaBuilt()) return true;
    // A media file is read again from its start (the copied streams' own
    // reading), which a pipe cannot be: a regular file, or a device.
    struct stat st {};
    if (options.input == "-" || fstat(input.fd(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) || (S_ISREG(st.st_mode) && st.st_size == 0) ||
        cli::OutputExtension(options.input) == "y4m")
        return true;
    constexpr std::string_view kMagic = "YUV4MPEG2 ";
    char start[kMagic.size()] = {};
    const ssize_t got = pread(input.fd(), start, sizeof start, 0);
    return got > 0 && std::string_view(start, size_t(got)) == kMagic.substr(0, size_t(got));
}

// The options that only an encoder takes, refused for a YUV4MPEG2 OUTPUT.
void CheckEncoding(const cli::Options& options, const cli::OutputTarget& output) {
    if (const cli::OptionSpec* encoding = cli::FirstGiven(options, cli::kEncoding))
        throw cli::UsageError(
            encoding->Spelled() + " needs a media file as OUTPUT" +
            (options.preview.empty() ? ", and " + output.Described() + " is YUV4MPEG2" : ""));
}

// OUTPUT, or the --preview file; none with --analyze.
std::optional<cli::OutputTarget> CheckedMain(const cli::Input& input, const cli::Options& options) {
    if (options.analyze) return std::nullopt;
    if (!options.preview.empty())
        return CheckedOutput(input, options.preview, "--preview", options);
    return CheckedOutput(input, options.output, "OUTPUT", options);
}

// The input stream, and where the run writes.
class Session {
  public:
    explicit Session(const cli::Options& options)
        : input(options.input),
          output(CheckedMain(input, options)),
          side(CheckedSideFiles(input, output ? &*output : nullptr, options)),
          media_output(output && options.preview.empty() && cli::NamesMediaFile(options.output)) {
        if (media_output && !cli::MediaBuilt())
            throw InputError(std::string(cli::kNoMediaMessage) + ": OUTPUT " + output->Described() +
                             " names a media file; write YUV4MPEG2 and let ffmpeg encode it: "
                             "kestrova " +
                             cli::ShellWord(options.input) + " - | ffmpeg -v error -i - " +
                             cli::ShellWord(options.output));
        if (output && !media_output) CheckEncoding(options, *output);
        if (ReadsAsY4m(input, options)) {
            // A YUV4MPEG2 stream is filtered and written in its own format.
            if (const cli::OptionSpec* media = cli::FirstGiven(options, cli::kMediaFile))
                throw cli::UsageError(media->Spelled() + " needs a media file as INPUT");
            reader.emplace(y4m::ReadFrom(input.fd(), input.described(), cancel.read_end()));
            header = &reader->header();
            y4m_source.emplace(*reader);
            source = &*y4m_source;
        } else {
            media_input = cli::OpenMediaInput(options.input, input.described(), options);
            media_header = y4m::ParseHeader(media_input->header_line());
            header = &*media_header;
            source = media_input.get();
        }
    }

    // Frames of a regular YUV4MPEG2 file estimated from its size, of a media
    // file from its duration; 0 when not known.
    int64_t FramesInInput() const {
        if (media_input) return media_input->expected_frames();
        struct stat st {};
        if (fstat(input.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
        const bool crlf = !header->line.empty() && header->line.back() == '\r';
        const int64_t frame =
            header->frame_bytes() + int64_t(crlf ? sizeof "FRAME\r\n" : sizeof "FRAME\n") - 1;
        return (int64_t(st.st_size) - int64_t(reader->header_bytes())) / frame;
    }

    cli::Input input;
    std::optional<cli::OutputTarget> output;
    SideFiles side;
    const bool media_output;
    cli::CancelPipe cancel;
    std::optional<y4m::Reader> reader;
    std::optional<cli::Y4mFrameSource> y4m_source;
    std::unique_ptr<cli::MediaSource> media_input;
    std::optional<y4m::Header> media_header;
    const y4m::Header* header = nullptr;
    cli::FrameSource* source = nullptr;
};

// The options with --start and --end given as times made frame numbers: a
// YUV4MPEG2 stream's by its header's rate (frame n shows at n / rate), a
// media file's --start by the frame its reader starts at (its --end, which
// the reader stops at, stays a time).
cli::Options FramesOf(const cli::Options& options, const Session& session) {
    if (!options.start_time && !options.end_time) return options;
    cli::Options frames = options;
    if (session.media_input) {
        if (options.start_time) frames.start = int(session.media_input->first_frame());
        return frames;
    }
    const y4m::Header& header = *session.header;
    if (header.fps_numerator == 0)
        throw cli::UsageError(
            std::string(options.start_time ? "--start " : "--end ") +
            cli::TimeText(options.start_time ? *options.start_time : *options.end_time) +
            " needs a frame rate, and the stream says none (F0:0): give a frame number");
    const double rate = double(header.fps_numerator) / double(header.fps_denominator);
    // The first frame shown at `seconds` or later; a thousandth of a frame
    // spares a time given to the digit the frame it names.
    const auto first_at = [rate](double seconds) {
        const double number = std::ceil(seconds * rate - 1e-3);
        return number > double(INT32_MAX) ? INT32_MAX : int(number);
    };
    if (options.start_time) frames.start = first_at(*options.start_time);
    if (options.end_time) frames.end = first_at(*options.end_time) - 1;
    if (frames.end && *frames.end < frames.start)
        throw cli::UsageError("no frame of the stream shows from --start to --end");
    return frames;
}

// The header a YUV4MPEG2 OUTPUT gets: the input's, its I tag as --field-order
// says where given (`order`: 't', 'b' or 'p'; 0: as it is). The filter keeps
// the input's.
y4m::Header WithFieldOrder(const y4m::Header& header, char order) {
    if (!order) return header;
    y4m::Header written = header;
    written.interlacing = order;
    const std::string tag = std::string(" I") + order;
    const size_t at = written.line.find(" I");
    if (at == std::string::npos) {
        written.line.insert(written.line.find(' '), tag);
    } else {
        const size_t end = written.line.find(' ', at + 1);
        written.line.replace(at, (end == std::string::npos ? written.line.size() : end) - at, tag);
    }
    return written;
}

// Notes on standard error, unless --quiet.
void Note(const cli::Options& options, const std::string& text) {
    if (options.reporting != cli::Reporting::kQuiet) cli::PrintNote(text);
}

struct WorkerPlan {
    int workers;
    int lowered_from;  // the default it was lowered from for memory; 0: none
};

// The workers of a run: --threads as given, with a note when they are
// beyond the memory budget, or the default, lowered to fit it.
WorkerPlan PlanWorkers(const y4m::Header& header, const cli::Options& options) {
    const int wanted = cli::WorkerCount(options);
    const int64_t worker_bytes = cli::WorkerBytes(header);
    const int64_t memory = cli::MachineMemory();
    const int fitting = cli::WorkersWithin(wanted, worker_bytes, memory);
    if (fitting == wanted) return {wanted, 0};
    if (options.threads == 0) return {fitting, wanted};
    char note[256];
    std::snprintf(note, sizeof note,
                  "--threads %d needs about %.1f GiB for frames of %dx%d, more than a quarter of "
                  "the memory (%.1f GiB)",
                  wanted, double(worker_bytes) * wanted / double(int64_t{1} << 30), header.width,
                  header.height, double(memory) / double(int64_t{1} << 30));
    Note(options, note);
    return {wanted, 0};
}

// What a run writes beside OUTPUT: --stats as it goes, and --json and
// --report (and an analysis's summary) from what it keeps of every frame.
class SideWriters {
  public:
    SideWriters(const Session& session, const cli::Options& options)
        : header_(*session.header), options_(options) {
        if (session.side.stats)
            stats_.emplace(*session.side.stats, options.checkmode(),
                           int64_t(header_.width / 2) * header_.height,
                           session.media_input != nullptr);
        if (session.side.json) json_.emplace(*session.side.json);
        if (session.side.report) report_.emplace(*session.side.report);
        if (options.analyze || json_ || report_) findings_.emplace(header_, options);
    }

    // A frame as the run writes it, in stream order.
    void Add(const cli::FrameJob& job) {
        if (findings_)
            findings_->Add(job, options_.analyze ? job.planes.data() : job.source.data());
        if (stats_)
            stats_->Add(job.number,
                        cli::FrameTime(job.time, job.number, header_.fps_numerator,
                                       header_.fps_denominator),
                        job.counts, job.damaged);
    }

    // Writes what is left of each; statistics and JSON going to a
    // descriptor cannot be taken back, so this comes before any commit.
    // Returns the analysis's summary (none without its findings).
    std::optional<cli::AnalysisSummary> Finish() {
        if (stats_) stats_->Flush();
        if (!findings_) return std::nullopt;
        const cli::AnalysisSummary summary = findings_->Summary();
        if (json_)
            cli::WriteAnalysisJson(json_->fd(), json_->described(), findings_->log(), summary,
                                   header_, options_);
        if (report_) {
            cli::ReportContents contents;
            contents.log = &findings_->log();
            contents.summary = &summary;
            contents.analysis_only = options_.analyze;
            contents.thumbnails_built = cli::PreviewBuilt();
            if (contents.thumbnails_built) {
                cli::FrameFilter filter(header_, cli::FilterSettingsOf(options_));
                for (const cli::KeptFrame& kept : findings_->TakeMostCombed()) {
                    cli::ThumbnailPicture picture =
                        cli::DrawThumbnail(filter, header_, options_, kept.job);
                    contents.thumbnails.push_back(
                        {kept.job.number, kept.time,
                         findings_->log().Share({kept.job.number, kept.time, kept.job.counts}),
                         std::move(picture.png), std::move(picture.area)});
                }
            }
            contents.input = options_.input == "-" ? "standard input" : options_.input;
            contents.command_line = "kestrova";
            for (const std::string& argument : options_.arguments)
                contents.command_line += " " + cli::ShellWord(argument);
            contents.version = KESTROVA_VERSION;
            const std::string html = cli::ReportHtml(contents);
            y4m::WriteAll(report_->fd(), html.data(), html.size(), report_->described());
        }
        return summary;
    }

    const cli::Findings* findings() const { return findings_ ? &*findings_ : nullptr; }
    // The files to commit, OUTPUT's place last.
    void Commit(cli::OutputFile* output) {
        cli::CommitTogether({stats_ ? &stats_->file() : nullptr, json_ ? &*json_ : nullptr,
                             report_ ? &*report_ : nullptr, output});
    }

  private:
    const y4m::Header& header_;
    const cli::Options& options_;
    std::optional<cli::StatsFile> stats_;
    std::optional<cli::OutputFile> json_;
    std::optional<cli::OutputFile> report_;
    std::optional<cli::Findings> findings_;
};

// Every frame in order, from INPUT through the filter to OUTPUT; with
// --analyze, through the analysis alone, to the summary.
int FilterStream(Session& session, const cli::Options& options) {
    const y4m::Header& header = *session.header;
    if (session.media_input)
        for (const std::string& note :
             session.media_input->Notes(!session.media_output && !options.analyze))
            Note(options, note);
    // A media OUTPUT is set up, every stream checked, before its file is made.
    std::unique_ptr<cli::MediaSink> media;
    if (session.media_output)
        media = session.media_input
                    ? cli::OpenMediaOutput(options.output, session.output->Described(),
                                           *session.media_input, options)
                    : cli::OpenMediaOutput(options.output, session.output->Described(), header.line,
                                           session.input.described(), options);
    SideWriters side(session, options);
    std::optional<cli::OutputFile> output;
    if (session.output) output.emplace(*session.output);
    std::optional<y4m::Writer> writer;
    if (media) {
        media->Start(output->fd());
        for (const std::string& note : media->Notes())
            Note(options, note);
    } else if (output) {
        writer.emplace(output->fd(), output->described());
        writer->WriteHeader(WithFieldOrder(header, options.field_order));
    }
    if (options.verbose)
        Note(options, "the filter's kernels run at the " + cli::KernelLevel() + " level");
    const std::string as_usual = options.analyze ? "analysed as usual" : "filtered as usual";
    if (header.interlacing == 'p' && session.media_input &&
        !session.media_input->field_order_stated() && !options.field_order)
        Note(options, "the video of " + session.input.described() +
                          " says nothing of its fields: " +
                          (options.analyze ? "it is analysed as usual"
                                           : "it is filtered as usual and written as progressive "
                                             "(--field-order tff or bff writes it as interlaced)"));
    else if (header.interlacing == 'p')
        Note(options,
             std::string(session.media_input ? "the video says its frames are progressive"
                                             : "the stream says its frames are progressive (Ip)") +
                 ": they are " + as_usual);
    const bool show = options.reporting == cli::Reporting::kProgress ||
                      (options.reporting == cli::Reporting::kAuto && isatty(STDERR_FILENO));
    cli::Progress progress(show, FramesToWrite(session.FramesInInput(), options));

    const WorkerPlan plan = PlanWorkers(header, options);
    const int workers = plan.workers;
    const cli::FilterSettings filter_settings = cli::FilterSettingsOf(options);
    const cli::FrameRunTotals totals = cli::RunFrames({
        .source = session.source,
        .workers = workers,
        .first = options.start,
        .last = options.end,
        .make_filter = [&] { return std::make_unique<cli::FrameFilter>(header, filter_settings); },
        .write =
            [&](cli::FrameJob& job) {
                if (media)
                    media->Write(job);
                else if (writer)
                    writer->WriteFrameBytes(job.frame_line, job.planes.data());
                side.Add(job);
                progress.Update(job.number - options.start + 1);
            },
        .cancel_reading = [&] { session.cancel.Cancel(); },
    });
    const bool none_left =
        totals.ended && totals.stream_frames <= options.start && options.start > 0;
    const std::string none_left_note =
        "the stream has " + std::to_string(totals.stream_frames) + " frames, so --start " +
        (options.start_time ? cli::TimeText(*options.start_time) : std::to_string(options.start)) +
        " leaves none to " + (options.analyze ? "analyse" : "write");
    if (media) {
        // A media file of no frames is no file a player reads: none is made.
        if (totals.frames == 0) throw InputError(none_left_note);
        // The copied streams' last packets, the encoder's last frames.
        media->Finish();
    }
    // OUTPUT is renamed last, so that a failure anywhere leaves it as it was.
    const std::optional<cli::AnalysisSummary> summary = side.Finish();
    side.Commit(output ? &*output : nullptr);
    progress.Finish();
    if (none_left) Note(options, none_left_note);
    const std::string damage = session.media_input ? session.media_input->Damage() : "";
    const std::string damaged = damage.empty() ? "" : "; " + damage;
    if (options.analyze) {
        Note(options, cli::AnalysisClosing(totals.frames, header.width, header.height,
                                           progress.seconds(), workers, plan.lowered_from) +
                          damaged);
        // The run's result, on standard output; where a file the run wrote
        // went there, on standard error, unless --quiet.
        const bool taken = IsStandardOutput(session.side.stats) ||
                           IsStandardOutput(session.side.json) ||
                           IsStandardOutput(session.side.report);
        if (taken && options.reporting == cli::Reporting::kQuiet) return 0;
        const std::string text =
            cli::SummaryText(side.findings()->log(), *summary, session.input.described());
        y4m::WriteAll(taken ? STDERR_FILENO : STDOUT_FILENO, text.data(), text.size(),
                      taken ? "standard error" : "standard output");
        return 0;
    }
    Note(options,
         cli::Summary(totals.frames, header.width, header.height, progress.seconds(), workers,
                      plan.lowered_from, cli::Reported(totals.counts, options.checkmode()),
                      int64_t(totals.frames) * (header.width / 2) * header.height,
                      options.checkmode() ? "selected" : "changed") +
             damaged);
    return 0;
}

int Run(int argc, char** argv) {
    const cli::Options options = cli::ParseOptions(argc, argv);
    cli::CheckDescriptorNames(options);
    if (options.help || options.version || options.listing) {
        const std::string text = options.help ? cli::UsageText(cli::PreviewBuilt())
                                 : options.version
                                     ? cli::VersionText()
                                     : cli::ListingText(cli::OptionTable()[*options.listing]);
        y4m::WriteAll(STDOUT_FILENO, text.data(), text.size(), "standard output");
        return 0;
    }
    if (!options.sample.empty()) {
        cli::OutputTarget target = cli::ResolveOutput(options.sample, "--sample");
        CheckReplacing(target, "--sample", options);
        cli::OutputFile output(target);
        cli::WriteSample(output.fd(), output.described());
        output.Commit();
        return 0;
    }
    if (options.tune) return cli::RunTune(options);
    if (!options.preview.empty() && !cli::PreviewBuilt())
        throw cli::UsageError(cli::kNoPreviewMessage);
    std::optional<Session> session;
    try {
        session.emplace(options);
    } catch (const y4m::NotYuv4mpeg& error) {
        const bool file = options.input != "-" && !error.start().empty();
        throw InputError((file && !cli::MediaBuilt() ? std::string(cli::kNoMediaMessage) + ": "
                                                     : std::string()) +
                         cli::NotYuv4mpegMessage(error.start(), options.input, options.output));
    }
    if (options.preview.empty()) return FilterStream(*session, FramesOf(options, *session));
    cli::WritePreview(*session->source, *session->header, options, *session->output);
    return 0;
}

int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "kestrova: %s\n", message.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (!cli::OpenStandardDescriptors())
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
    } catch (const std::bad_alloc&) {
        return Fail(kFailed, "out of memory");
    } catch (const cli::FilterRefused& error) {
        // The filter's own words, as they stand.
        std::fprintf(stderr, "%s\n", error.what());
        return kFailed;
    } catch (const std::exception& error) {
        return Fail(kFailed, error.what());
    }
}

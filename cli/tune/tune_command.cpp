/*
 * Serves the tuning page over HTTP on the loopback address until a signal or the page itself ends
 * it. RunTune opens the input, blocks the ending signals, makes the frame views and the timeline,
 * binds a port and registers the routes; a second thread then serves while the main thread waits
 * in sigwait. Each request passes the access check before it is routed, and handlers report bad
 * input by throwing, which one exception handler turns into a status. The handlers hold references
 * to RunTune's locals, so serving has to end before that function returns.
 */
#include "cli/tune/tune_command.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cli/input.h"
#include "cli/input_error.h"
#include "cli/input_hint.h"
#include "cli/media/media_route.h"
#include "cli/option_table.h"
#include "cli/run/frame_filter.h"
#include "cli/tune/frame_views.h"
#include "cli/tune/page_files.h"
#include "cli/tune/timeline.h"
#include "cli/tune/tune_access.h"
#include "cli/tune/tune_request.h"
#include "cli/tune/y4m_frames.h"

// POSIX leaves this declaration to the program; it hands the browser the command's own
// environment.
extern char** environ;

namespace cli {

namespace {

// Both the address that is bound and the host that CheckAccess expects, so the two cannot drift
// apart.
constexpr const char* kLoopback = "127.0.0.1";
// What the page's responses may load: its own files and images alone.
constexpr const char* kContentPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The signals that end the page, taken by the main thread alone (sigwait):
// every thread the command starts inherits them blocked.
sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, signal_number);
    return set;
}

bool StartsAsY4m(const Input& input) {
    constexpr std::string_view kMagic = "YUV4MPEG2 ";
    char start[kMagic.size()] = {};
    // Reads at offset 0 without moving the descriptor's position. A file shorter than the magic's
    // 10 bytes gives a smaller count, and a failed read gives -1; neither counts as YUV4MPEG2.
    const ssize_t got = pread(input.fd(), start, sizeof start, 0);
    return got == ssize_t(kMagic.size()) && std::string_view(start, kMagic.size()) == kMagic;
}

// INPUT's frames in any order; `input` is a regular file's, open for as
// long as they are read.
std::unique_ptr<RandomFrames> OpenFrames(const Input& input, bool y4m, const Options& options) {
    // Called once for the views and once more in the timeline's thread, so each has a reader of
    // its own. The YUV4MPEG2 readers share the open descriptor, while a media file is opened by
    // its name.
    if (y4m) return std::make_unique<Y4mFrames>(input.fd(), input.described());
    return OpenMediaFrames(options.input, input.described(), options);
}

// The options tune passes on to the command lines it shows: those that
// change what the filter gets.
std::string FilterOptionsGiven(const Options& options) {
    std::string given;
    // `given` holds row numbers of the option table, so names are compared through the table. The
    // outer loop fixes the order in the result, whatever the order on the command line.
    for (const char* name : {"--chroma-fields", "--chroma-frame"})
        for (const size_t row : options.given)
            if (OptionTable()[row].Spelled() == name) given += std::string(" ") + name;
    if (options.video_stream) given += " --video-stream " + std::to_string(*options.video_stream);
    if (!options.pix_fmt.empty()) given += " --pix-fmt " + ShellWord(options.pix_fmt);
    return given;
}

std::string InfoJson(const Options& options, const y4m::Header& header, int64_t frames, bool y4m) {
    const kestrova::FilterParams given = ParamsOf(options);
    // The input's name goes in twice, plain for showing and as a shell word for command lines. A
    // macropixel is two pixels of a row, so 720x480 has 360 * 480 = 172800; the cast comes before
    // the product, so that it is worked out in 64 bits.
    std::string json =
        "{\"input\":" + JsonString(options.input) +
        ",\"input_shell\":" + JsonString(ShellWord(options.input)) +
        ",\"filter_options\":" + JsonString(FilterOptionsGiven(options)) +
        ",\"y4m\":" + (y4m ? "true" : "false") + ",\"width\":" + std::to_string(header.width) +
        ",\"height\":" + std::to_string(header.height) +
        ",\"depth\":" + std::to_string(header.depth) +
        ",\"chroma\":" + JsonString(convert::ChromaName(header.chroma)) +
        ",\"interlacing\":" + JsonString(std::string(1, header.interlacing)) + ",\"rate\":[" +
        std::to_string(header.fps_numerator) + "," + std::to_string(header.fps_denominator) +
        "],\"frames\":" + std::to_string(frames) +
        ",\"macropixels\":" + std::to_string(int64_t(header.width / 2) * header.height) +
        ",\"params\":[";
    for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
        const kestrova::ParamInfo& param = kestrova::kParams[i];
        // The comma goes before each entry but the first, since JSON allows none after the last.
        json += std::string(i ? "," : "") + "{\"name\":" + JsonString(param.name) +
                ",\"bool\":" + (param.type == kestrova::ParamType::kBool ? "true" : "false") +
                ",\"default\":" + std::to_string(param.default_value) +
                ",\"value\":" + std::to_string(given.Get(i)) +
                ",\"min\":" + std::to_string(param.minimum) +
                ",\"max\":" + std::to_string(param.maximum) +
                ",\"effect\":" + JsonString(param.effect) + "}";
    }
    return json + "]}";
}

QueryValue QueryOf(const httplib::Request& request) {
    // Holds the request by reference, so it must not outlive the handler that made it. A parameter
    // that is absent gives none, which differs from one given with an empty value.
    return [&request](const std::string& name) -> std::optional<std::string> {
        if (!request.has_param(name.c_str())) return std::nullopt;
        return request.get_param_value(name.c_str());
    };
}

void SetText(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Starts the desktop's browser on `url`, not waiting for it; false where
// there is no xdg-open.
bool OpenInBrowser(const std::string& url) {
    // Started without a shell, so the ? and = of the address need no quoting.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    // Reaped by a thread of its own, so that no zombie is left.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace

bool TuneBuilt() {
    return true;
}

int RunTune(const Options& options) {
    // Declared first and so destroyed last: the readers below use its descriptor, the timeline's
    // from another thread until the timeline is destroyed.
    const Input input(options.input);
    struct stat st {};
    // Asks about the descriptor already open, not the name, so the answer is about the very file
    // that is read.
    if (fstat(input.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        throw InputError("tune reads INPUT " + input.described() +
                         " in any order, so it must be a file, not a pipe or a device");
    // A build without media support treats every input as YUV4MPEG2. One that is not then ends in
    // the NotYuv4mpeg message below.
    const bool y4m = StartsAsY4m(input) || !MediaBuilt();
    if (y4m)
        if (const OptionSpec* media = FirstGiven(options, kMediaFile))
            throw UsageError(media->Spelled() + " needs a media file as INPUT");
    std::unique_ptr<RandomFrames> frames;
    try {
        frames = OpenFrames(input, y4m, options);
    } catch (const y4m::NotYuv4mpeg& error) {
        throw InputError(NotYuv4mpegMessage(error.start(), options.input, ""));
    }
    const y4m::Header header = y4m::ParseHeader(frames->header_line());
    const int64_t frame_count = frames->frame_count();
    const kestrova::FilterParams start_params = ParamsOf(options);

    // Blocked before any thread starts, so that every one inherits it.
    const sigset_t ending = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    FrameViews views(*frames, header, options);
    // The opener runs later, in the timeline's thread. It may hold `input` and `options` by
    // reference because both outlive the timeline.
    Timeline timeline([&input, y4m, &options] { return OpenFrames(input, y4m, options); }, header,
                      options, start_params);

    PageAddress page{kLoopback, 0, NewToken()};
    httplib::Server server;
    // The server takes ownership of the pool. Frames are rendered one at a time, so with several
    // threads a slow frame need not hold up /timeline or /stop.
    server.new_task_queue = [] { return new httplib::ThreadPool(4); };
    // The library's default would add SO_REUSEPORT, under which a second
    // page on the same port would share this one's requests.
    server.set_socket_options([](int socket) {
        // Lets the port be bound again at once after an earlier page on it has closed, while old
        // connections still linger.
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // One call says only whether it bound, the other gives the port it found; both come out here
    // as a port, or a negative number on failure.
    const int port = options.port
                         ? (server.bind_to_port(kLoopback, options.port) ? options.port : -1)
                         : server.bind_to_any_port(kLoopback);
    if (port < 0)
        throw InputError("cannot serve the page on " + std::string(kLoopback) +
                         (options.port
                              ? ":" + std::to_string(options.port) + " (is the port in use?)"
                              : ": no free port"));
    // Set before listening starts: the handlers hold `page` by reference, and CheckAccess compares
    // the Host header with this port.
    page.port = port;
    const std::string info = InfoJson(options, header, frame_count, y4m);
    std::atomic<bool> stopped_from_page = false;

    server.set_pre_routing_handler(
        [&page](const httplib::Request& request, httplib::Response& response) {
            // Set before the check, so that refusals carry these headers as well.
            response.set_header("Cache-Control", "no-store");
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header("Referrer-Policy", "no-referrer");
            response.set_header("Content-Security-Policy", kContentPolicy);
            const std::optional<Refusal> refusal =
                CheckAccess(page, request.remote_addr, request.get_header_value("Host"),
                            request.has_param("t") ? request.get_param_value("t") : "");
            // Unhandled lets the request go on to its route; Handled sends the refusal as it
            // stands, and no route runs.
            if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
            SetText(response, refusal->status, refusal->message);
            return httplib::Server::HandlerResponse::Handled;
        });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            // Rethrown to find its type. A RequestError brings its own status and is caught first;
            // anything else becomes a 500.
            try {
                std::rethrow_exception(error);
            } catch (const RequestError& refused) {
                SetText(response, refused.status(), refused.what());
            } catch (const std::exception& failed) {
                SetText(response, 500, failed.what());
            } catch (...) {
                SetText(response, 500, "the request failed");
            }
        });
    // Each handler keeps a reference to its PageFile, so the table behind the span must last as
    // long as the server.
    for (const PageFile& file : PageFiles()) {
        server.Get(std::string(file.path),
                   [&file, &page](const httplib::Request&, httplib::Response& response) {
                       // A copy, since the built-in bytes stay as they are for the next request.
                       // The marker is 7 characters long, and the token put in its place holds
                       // only hexadecimal digits, so searching on from the same spot cannot find
                       // it again.
                       std::string bytes(file.bytes);
                       // The page names its own files with the token, which it alone knows.
                       for (size_t at = bytes.find("@TOKEN@"); at != std::string::npos;
                            at = bytes.find("@TOKEN@", at))
                           bytes.replace(at, 7, page.token);
                       response.set_content(bytes, std::string(file.type) + "; charset=utf-8");
                   });
    }
    server.Get("/info", [&info](const httplib::Request&, httplib::Response& response) {
        response.set_content(info, "application/json");
    });
    server.Get("/frame", [&](const httplib::Request& request, httplib::Response& response) {
        const QueryValue query = QueryOf(request);
        // Render and Seconds need n below the frame count, which is why the count goes into the
        // parsing.
        const int64_t n = FrameAsked(query, frame_count);
        const kestrova::FilterParams params = ParamsAsked(query);
        const std::string view_name = query("view").value_or("result");
        const std::optional<View> view = ViewNamed(view_name);
        if (!view)
            throw RequestError(400, "there is no view \"" + view_name +
                                        "\": give source, result, check, selection, difference, "
                                        "top or bottom");
        const RenderedView rendered = views.Render(n, params, *view);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", frames->Seconds(n));
        // The address says all that makes the image: the browser may keep it.
        response.headers.erase("Cache-Control");
        // set_header adds a field and does not replace one, so without the erase above the answer
        // would carry no-store as well.
        response.set_header("Cache-Control", "private, max-age=3600");
        // The body is the image, so the numbers travel as headers. They are those of the repaired
        // frame in every view, check mode included.
        response.set_header("X-Kestrova-Selected", std::to_string(rendered.counts.selected));
        response.set_header("X-Kestrova-Changed", std::to_string(rendered.counts.changed));
        response.set_header("X-Kestrova-Seconds", seconds);
        response.set_content(reinterpret_cast<const char*>(rendered.png.data()),
                             rendered.png.size(), "image/png");
    });
    server.Get("/timeline", [&](const httplib::Request& request, httplib::Response& response) {
        const QueryValue query = QueryOf(request);
        const kestrova::FilterParams params = ParamsAsked(query);
        int64_t from = 0;
        if (const std::optional<std::string> text = query("from")) {
            from = std::atoll(text->c_str());
            // atoll stops at the first character that is no digit, so the number is written out
            // again and compared: "12x" reads as 12, whose text is "12", and is refused, as are
            // "007" and an empty value.
            if (from < 0 || std::to_string(from) != *text)
                throw RequestError(400, "from must be a frame number, not \"" + *text + "\"");
        }
        const Timeline::Part part = timeline.Follow(params, from);
        // `from` is sent back with the counts, so that the answer says by itself which frames they
        // belong to.
        std::string json = "{\"frames\":" + std::to_string(frame_count) +
                           ",\"done\":" + std::to_string(part.done) +
                           ",\"from\":" + std::to_string(from) +
                           ",\"error\":" + JsonString(part.error) + ",\"selected\":[";
        for (size_t i = 0; i < part.selected.size(); ++i) {
            if (i) json += ',';
            json += std::to_string(part.selected[i]);
        }
        response.set_content(json + "]}", "application/json");
    });
    server.Post("/stop", [&](const httplib::Request&, httplib::Response& response) {
        SetText(response, 200, "stopped");
        // Set before the signal goes out, because the main thread reads it once sigwait has
        // returned.
        stopped_from_page = true;
        // Ends the page the same way as a signal from outside: it is blocked in every thread here,
        // so it stays pending until the main thread's sigwait takes it.
        kill(getpid(), SIGTERM);
    });

    // In a thread of its own, since the main thread is about to wait for a signal. The port is
    // bound already, so the address can be printed without waiting for this thread.
    std::thread serving([&server] { server.listen_after_bind(); });
    const bool quiet = options.reporting == Reporting::kQuiet;
    // The address alone on standard output, for whoever started the command.
    std::printf("%s\n", page.url().c_str());
    // Standard output to a pipe is buffered in full; without the flush, a program waiting for the
    // address would not see it while the page runs.
    std::fflush(stdout);
    if (!quiet)
        std::fprintf(stderr,
                     "kestrova: tuning %s (%lld frames, %dx%d) on the page above; Ctrl-C or the "
                     "page's Stop button ends it\n",
                     input.described().c_str(), static_cast<long long>(frame_count), header.width,
                     header.height);
    // The test for quiet comes last, so that the browser is opened in quiet mode too and only the
    // message is left out.
    if (options.open_page && !OpenInBrowser(page.url()) && !quiet)
        std::fprintf(stderr, "kestrova: there is no xdg-open here: open the address yourself\n");

    int signal_number = 0;
    // Takes one of the blocked signals without running a handler. One that arrived since the
    // blocking above is still pending and ends the wait at once.
    sigwait(&ending, &signal_number);
    // Makes listen_after_bind return, which lets the join finish. Only after that may the
    // timeline, the views and the frames be destroyed, since running handlers use them.
    server.stop();
    serving.join();
    if (!quiet)
        std::fprintf(stderr, "kestrova: tuning stopped%s\n",
                     stopped_from_page ? " from the page" : "");
    return 0;
}

}  // namespace cli

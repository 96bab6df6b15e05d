// The kestrova command, run as a separate process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/media/media_route.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/output/output_file.h"
#include "cli/preview/write_preview.h"
#include "cli/run/frame_filter.h"
#include "core/params.h"
#include "cpu/cpu.h"
#include "output/check_mode.h"
#include "tests/support/command.h"
#include "tests/support/frames.h"
#include "tests/support/module.h"
#include "tests/support/y4m_files.h"
#include "y4m/y4m.h"

namespace {

namespace fs = std::filesystem;

// Whether the command under test reads and writes media files.
constexpr bool kMediaBuilt = KESTROVA_MEDIA_BUILT;
using testing::HasSubstr;
using testing_support::Cli;
using testing_support::FedRun;
using testing_support::Image;
using testing_support::ModeOf;
using testing_support::ReadFile;
using testing_support::Result;
using testing_support::StatusOf;
using testing_support::WaitFor;
using testing_support::WriteFile;
using testing_support::Y4mStream;

using testing_support::ReadY4mFile;

// Gives count frames of 96x48, numbered from 0. Tests rely on that size: the crop limits, the
// "96x48" in messages and the 9216 bytes a frame takes as 4:2:2 (96 * 48 * 2). A count of 0 gives
// an empty list.
std::vector<Image> WovenFrames(int count) {
    std::vector<Image> images;
    for (int n = 0; n < count; ++n)
        images.push_back(testing_support::WovenImage(96, 48, n));
    return images;
}

// Widths whose rows are and are not a multiple of the host's pitch
// alignment, and frames of more than 1 MiB, which the reader takes apart
// from the bytes around them.
TEST_F(Cli, StreamWithNothingSelectedComesBackByteForByte) {
    struct Case {
        int width, height, frames;
    };
    for (const Case c : {Case{64, 32, 3}, Case{70, 9, 3}, Case{2, 3, 2}, Case{1030, 580, 3}}) {
        std::vector<Image> images;
        for (uint32_t n = 0; n < uint32_t(c.frames); ++n)
            images.push_back(testing_support::RandomImage(c.width, c.height, n));
        const std::string stream = Y4mStream(images, " XYSCSS=422 XCOLORRANGE=LIMITED", " Ixyz");
        WriteFile(Path("in.y4m"), stream);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);

        ASSERT_EQ(Kestrova({"-y", "--pass1", "2000", Path("in.y4m"), Path("out.y4m")}).status, 0);
        EXPECT_TRUE(ReadFile(Path("out.y4m")) == stream) << what;
        const Result piped = Shell("cat in.y4m | '" + std::string(KESTROVA_CLI_PATH) +
                                   "' --quiet --pass1 2000 - - > piped.y4m");
        EXPECT_EQ(piped.status, 0) << what;
        EXPECT_EQ(piped.err, "") << what;
        EXPECT_TRUE(ReadFile(Path("piped.y4m")) == stream) << what;
    }
}

// A stream written on Windows ends its header and FRAME lines in CRLF: it is
// filtered as the same stream with LF, and its lines written back as they
// were. A FRAME line with CR in a stream whose header has none is no FRAME
// line.
TEST_F(Cli, CrlfStreamIsFilteredAndWrittenBackAsItWas) {
    const std::vector<Image> images = WovenFrames(3);
    const size_t frame_bytes = 96 * 48 * 2;
    WriteFile(Path("lf.y4m"), Y4mStream(images));
    WriteFile(Path("crlf.y4m"), Y4mStream(images, "\r", "\r"));
    for (const char* threads : {"1", "3"}) {
        ASSERT_EQ(Kestrova({"-y", "-t", threads, Path("lf.y4m"), Path("lf-out.y4m")}).status, 0);
        const Result result =
            Kestrova({"-y", "-t", threads, Path("crlf.y4m"), Path("crlf-out.y4m")});
        ASSERT_EQ(result.status, 0) << result.err;
        // The LF output with a CR before each line's end.
        const std::string lf = ReadFile(Path("lf-out.y4m"));
        const size_t header_end = lf.find('\n');
        std::string expected = lf.substr(0, header_end) + "\r\n";
        for (size_t at = header_end + 1; at < lf.size();) {
            const size_t end = lf.find('\n', at);
            expected += lf.substr(at, end - at) + "\r\n" + lf.substr(end + 1, frame_bytes);
            at = end + 1 + frame_bytes;
        }
        EXPECT_TRUE(ReadFile(Path("crlf-out.y4m")) == expected) << threads << " threads";
        EXPECT_NE(lf, ReadFile(Path("lf.y4m"))) << "nothing was filtered";
    }
    WriteFile(Path("mixed.y4m"), Y4mStream(images, "", "\r"));
    const Result mixed = Kestrova({Path("mixed.y4m"), Path("out.y4m")});
    EXPECT_EQ(mixed.status, 2);
    EXPECT_EQ(mixed.err, "kestrova: frame 0 does not start with a FRAME line\n");
}

// F0:0 is a rate not known, which ffmpeg and x264 write and read: the
// stream is filtered as any other and its header written back as it was.
TEST_F(Cli, UnknownRateIsFilteredAndKept) {
    const std::string known = Y4mStream(WovenFrames(3));
    std::string unknown = known;
    unknown.replace(unknown.find(" F25:1 "), 7, " F0:0 ");
    WriteFile(Path("known.y4m"), known);
    WriteFile(Path("unknown.y4m"), unknown);
    ASSERT_EQ(Kestrova({Path("known.y4m"), Path("known-out.y4m")}).status, 0);
    for (const char* threads : {"1", "3"}) {
        const Result result =
            Kestrova({"-y", "--progress", "-t", threads, Path("unknown.y4m"), Path("out.y4m")});
        ASSERT_EQ(result.status, 0) << result.err;
        std::string expected = ReadFile(Path("known-out.y4m"));
        expected.replace(expected.find(" F25:1 "), 7, " F0:0 ");
        EXPECT_TRUE(ReadFile(Path("out.y4m")) == expected) << threads << " threads";
    }
}

// The command filters as the module does, through the host, at 8 bits.
TEST_F(Cli, CombedStreamGivesTheFramesOfTheHostLevelFilter) {
    const std::vector<Image> images = WovenFrames(4);
    WriteFile(Path("in.y4m"), Y4mStream(images));
    // The same three parameters are given here as options and further down as named arguments to
    // the filter. They must be kept equal, or the two outputs are no longer comparable.
    const Result result = Kestrova({"--progress", "--pass1", "30", "--pass2", "0", "--w", "-1",
                                    Path("in.y4m"), Path("out.y4m")});
    ASSERT_EQ(result.status, 0) << result.err;
    // Only the fixed parts of the messages are checked. The speed, the time and the share of
    // changed macropixels are left out, as the first two differ from run to run.
    EXPECT_THAT(result.err, HasSubstr("kestrova: frame 1 of 4, "));
    EXPECT_THAT(result.err, HasSubstr("kestrova: 4 frames of 96x48 in "));
    EXPECT_THAT(result.err, HasSubstr("% of macropixels changed"));

    // The module is declared before the clip so that the clip is released first: locals are
    // destroyed in reverse order, and the clip's frames are asked for through the module's
    // environment.
    testing_support::LoadedModule module;
    const PClip clip = module.Kestrova(testing_support::MakeClip(images),
                                       {{"pass1", 30}, {"pass2", 0}, {"w", -1}});
    const std::vector<Image> out = ReadY4mFile(Path("out.y4m"), 96);
    // This has to stop the test when it fails, because the loop below indexes out by the number of
    // input frames.
    ASSERT_EQ(out.size(), images.size());
    for (int n = 0; n < 4; ++n) {
        const Image expected = testing_support::ReadFrame(*clip->GetFrame(n, &module.env), 96);
        EXPECT_EQ(out[size_t(n)].bytes, expected.bytes) << "frame " << n;
        // Shows that the filter changed each of the four frames, so that the equality above is not
        // merely two copies of the input.
        EXPECT_NE(out[size_t(n)].bytes, images[size_t(n)].bytes) << "frame " << n;
    }
}

// Input of another kind is told what it is, and given the command that lets
// ffmpeg decode it, with its own names; empty input is told it is empty.
// A media file is read directly where the build reads media files, and
// refused with the pipe that decodes it where it does not; what is neither
// is refused, and a pipe that is not YUV4MPEG2 gets the pipe's command.
TEST_F(Cli, InputThatIsNotYuv4mpegIsReadOrGetsTheCommandThatDecodesIt) {
    const std::string source = "ffmpeg -v error -f lavfi -i testsrc2=size=64x48:duration=0.2 ";
    ASSERT_EQ(Shell(source + "in.mkv && " + source + "in.mp4").status, 0);
    WriteFile(Path("in.txt"), "hello\n");
    WriteFile(Path("empty"), "");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // empty: the run succeeds
    };
    const std::string no_media = std::string(cli::kNoMediaMessage) + ": ";
    const std::string kConversion =
        ", and add -pix_fmt yuv422p before -f yuv4mpegpipe for 4:4:4 or RGB, which keeps the "
        "fields apart, and -strict -1 for 4:2:0 or 4:2:2 of more than 8 bits";
    const Case cases[] = {
        {{"in.mkv", "out.y4m"},
         kMediaBuilt ? ""
                     : no_media +
                           "\"in.mkv\" is a Matroska or WebM file, not YUV4MPEG2; let ffmpeg "
                           "decode it: ffmpeg -v error -i in.mkv -fps_mode passthrough -f "
                           "yuv4mpegpipe - | kestrova - out.y4m" +
                           kConversion},
        {{"in.mp4", "my clip.y4m"},
         kMediaBuilt ? ""
                     : no_media +
                           "\"in.mp4\" is an MP4 or QuickTime file, not YUV4MPEG2; let ffmpeg "
                           "decode it: ffmpeg -v error -i in.mp4 -fps_mode passthrough -f "
                           "yuv4mpegpipe - | kestrova - 'my clip.y4m'" +
                           kConversion},
        {{"in.txt", "-"},
         kMediaBuilt ? "\"in.txt\" is neither YUV4MPEG2 nor a media file FFmpeg's libraries read"
                     : no_media +
                           "\"in.txt\" is not a YUV4MPEG2 stream; let ffmpeg decode it: ffmpeg "
                           "-v error -i in.txt -fps_mode passthrough -f yuv4mpegpipe - | "
                           "kestrova - -" +
                           kConversion},
        {{"empty", "out.y4m"}, "\"empty\" is empty: no YUV4MPEG2 header arrived"},
        {{"-", "out.y4m"},
         "the input is empty: no YUV4MPEG2 header arrived; if ffmpeg feeds the pipe and refused "
         "the video's format (RGB, more than 8 bits), add -pix_fmt yuv422p before -f "
         "yuv4mpegpipe for 4:4:4 or RGB, which keeps the fields apart, and -strict -1 for 4:2:0 "
         "or 4:2:2 of more than 8 bits"},
    };
    for (const Case& c : cases) {
        std::string command = std::string("'") + KESTROVA_CLI_PATH + "' --quiet -y";
        for (const std::string& arg : c.args)
            command += " '" + arg + "'";
        const Result result = Shell(command + " 2> err.txt < /dev/null");
        EXPECT_EQ(result.status, c.message.empty() ? 0 : 2) << c.args[0];
        EXPECT_EQ(ReadFile(Path("err.txt")),
                  c.message.empty() ? "" : "kestrova: " + c.message + "\n");
    }
    std::filesystem::remove(Path("out.y4m"));
    const Result piped =
        Shell(std::string("'") + KESTROVA_CLI_PATH + "' - out.y4m < in.mkv 2> err.txt");
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(ReadFile(Path("err.txt")),
              "kestrova: the input is a Matroska or WebM file, not YUV4MPEG2; let ffmpeg decode "
              "it: ffmpeg -v error -i - -fps_mode passthrough -f yuv4mpegpipe - | kestrova - "
              "out.y4m" +
                  kConversion +
                  (kMediaBuilt ? "; or give kestrova the file itself: kestrova FILE out.y4m" : "") +
                  "\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out.y4m")));
}

TEST_F(Cli, BadInputIsRefusedWithoutOutput) {
    const std::string frame(64 * 2 * 10, '\x80');
    const std::string good = "YUV4MPEG2 W64 H10 F25:1 C422\n";
    struct Case {
        std::string input;
        std::string message;
    };
    // A chroma format the filter does not read gets the 8-bit one that keeps
    // every chroma row in its field.
    const auto Refused = [](const std::string& format, const std::string& to,
                            const std::string& strict = "") {
        return "the stream's chroma format is " + format +
               "; kestrova reads 4:2:0 and 4:2:2 of 8 to 16 bits and 8-bit 4:1:1: have ffmpeg "
               "convert it with -pix_fmt " +
               to + strict +
               " before -f yuv4mpegpipe, which keeps each chroma row in its field; or, where "
               "kestrova reads media files, give it the source file and --pix-fmt " +
               to;
    };
    const Case cases[] = {
        {"YUV4MPEG2 H10 C422\n", "the YUV4MPEG2 header has no width (W)"},
        {"YUV4MPEG2 W64 C422\n", "the YUV4MPEG2 header has no height (H)"},
        {"YUV4MPEG2 W0 H10 C422\n", "the width 0 is not positive"},
        {"YUV4MPEG2 W-64 H10 C422\n", "the width -64 is not positive"},
        {"YUV4MPEG2 W64 H0 C422\n", "the height 0 is not positive"},
        {"YUV4MPEG2 W6x4 H10 C422\n", "the YUV4MPEG2 header's width \"W6x4\" is not a number"},
        {"YUV4MPEG2 W64 H \n", "the YUV4MPEG2 header's height \"H\" is not a number"},
        {"YUV4MPEG2 W63 H10 C422\n",
         "the width 63 is odd; 4:2:2 needs an even width: have ffmpeg crop or pad it, which keeps "
         "the fields apart: -vf crop=62:ih:0:0 (the last column dropped) or -vf pad=64:ih (a "
         "black column added)"},
        {"YUV4MPEG2 W63 H10\n",
         "the width 63 is odd; 4:2:0 needs an even width: have ffmpeg crop or pad it, which keeps "
         "the fields apart: -vf crop=62:ih:0:0 (the last column dropped) or -vf pad=64:ih (a "
         "black column added)"},
        {"YUV4MPEG2 W1 H10\n",
         "the width 1 is odd; 4:2:0 needs an even width: have ffmpeg pad it, which keeps the "
         "fields apart: -vf pad=2:ih (a black column added)"},
        {"YUV4MPEG2 W65538 H10 C422\n", "the width 65538 is larger than 65536"},
        {"YUV4MPEG2 W64 H32769 C422\n", "the height 32769 is larger than 32768"},
        {"YUV4MPEG2 W65536 H10000 C422\n", "a frame of 65536 x 10000 is larger than 1 GiB"},
        {"YUV4MPEG2 W64 H10 C444\n", Refused("C444 (8-bit 4:4:4)", "yuv422p")},
        {"YUV4MPEG2 W64 H10 C444p10\n",
         Refused("C444p10 (10-bit 4:4:4)", "yuv422p10", " -strict -1")},
        {"YUV4MPEG2 W64 H10 C444alpha\n", Refused("C444alpha (8-bit 4:4:4 with alpha)", "yuv422p")},
        {"YUV4MPEG2 W64 H10 Cmono\n", Refused("Cmono (8-bit grey)", "yuv420p")},
        {"YUV4MPEG2 W64 H10 Cmono16\n",
         Refused("Cmono16 (16-bit grey)", "yuv420p16", " -strict -1")},
        {"YUV4MPEG2 W64 H10 C422p8\n", Refused("C422p8", "yuv422p")},
        {"YUV4MPEG2 W64 H10 C420p17\n", Refused("C420p17", "yuv422p")},
        {"YUV4MPEG2 W64 H10 C410\n", Refused("C410", "yuv422p")},
        {"YUV4MPEG2 W64 H10 C\n", "the YUV4MPEG2 header's chroma format \"C\" is empty"},
        {"YUV4MPEG2 W64 H10 F30:0 C422\n",
         "the YUV4MPEG2 header's frame rate \"F30:0\" is not of the form Fnum:den"},
        {"YUV4MPEG2 W64 H10 F4294967296:1 C422\n",
         "the YUV4MPEG2 header's frame rate \"F4294967296:1\" has a number larger than "
         "4294967295"},
        {"YUV4MPEG2 W64 H10 C422 X" + std::string(70000, 'x') + "\n" + frame,
         "the YUV4MPEG2 header is longer than 64 KiB"},
        {good + "FRAME X" + std::string(70000, 'x') + "\n" + frame,
         "the FRAME line of frame 0 is longer than 64 KiB"},
        {good + "FRAME\n" + frame + frame, "frame 1 does not start with a FRAME line"},
        {good + "FRAME Ixyz", "the stream ends inside the FRAME line of frame 0"},
        {good + "FRA", "the stream ends inside frame 0: 0 of 1280 bytes arrived"},
        {good + "FRAME\n" + frame + "F", "the stream ends inside frame 1: 0 of 1280 bytes arrived"},
        {good + "FRAME\n" + frame + "FRAMX", "frame 1 does not start with a FRAME line"},
        {good + "FRAME\n" + frame.substr(0, 100),
         "the stream ends inside frame 0: 100 of 1280 bytes arrived"},
        {good + "FRAME\n" + frame + "FRAME\n",
         "the stream ends inside frame 1: 0 of 1280 bytes arrived"},
    };
    for (const Case& c : cases) {
        WriteFile(Path("in.y4m"), c.input);
        WriteFile(Path("kept.y4m"), "an earlier result");
        for (const char* output : {"out.y4m", "kept.y4m"}) {
            const Result result = Kestrova({"-y", Path("in.y4m"), Path(output)});
            EXPECT_EQ(result.status, 2) << c.message;
            EXPECT_EQ(result.err, "kestrova: " + c.message + "\n");
        }
        EXPECT_EQ(Files(), (std::vector<std::string>{"in.y4m", "kept.y4m"})) << c.message;
        EXPECT_EQ(ReadFile(Path("kept.y4m")), "an earlier result");
    }
}

// What the header promises is not memory to take: only bytes that have
// arrived are kept, and the filter is made once a whole frame is in.
// Measured beyond what the command takes for a stream of no frames at all:
// the libraries it loads (FFmpeg's, in a build with media files) are no
// part of what the stream makes it hold.
TEST_F(Cli, MemoryFollowsWhatHasArrived) {
    WriteFile(Path("none.y4m"), "YUV4MPEG2 W64 H8 C422\n");
    // The peak memory of this run is subtracted from that of each case, so it must use the same
    // options as they do.
    const Result baseline = Kestrova({"--quiet", Path("none.y4m"), Path("none-out.y4m")});
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    // 65536 * 8192 * 2 is 1073741824 bytes, exactly the 1 GiB a frame may take. The header is thus
    // accepted, and the largest allocation it could call for is put to the test.
    const std::string header = "YUV4MPEG2 W65536 H8192 C422\n";
    struct Case {
        std::string input;
        int status;
        std::string message;
    };
    // A frame with no bytes, one with 3000000 bytes and a stream that ends after its header. The
    // last is not an error. It has to stay last, because the check after the loop reads the
    // out.y4m it leaves.
    for (const Case& c :
         {Case{header + "FRAME\n", 2,
               "kestrova: the stream ends inside frame 0: 0 of 1073741824 bytes arrived\n"},
          Case{header + "FRAME\n" + std::string(3000000, '\x80'), 2,
               "kestrova: the stream ends inside frame 0: 3000000 of 1073741824 bytes arrived\n"},
          Case{header, 0, ""}}) {
        WriteFile(Path("in.y4m"), c.input);
        const Result result = Kestrova({"--quiet", Path("in.y4m"), Path("out.y4m")});
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_EQ(result.err, c.message);
        // The margin is 64 MiB, given in KiB. The 3000000 bytes that arrive are under 3 MiB and
        // fit easily, while setting aside the promised frame and filling it would take 1024 MiB.
        EXPECT_LT(result.max_rss_kib - baseline.max_rss_kib, 64 * 1024) << c.message;
    }
    EXPECT_EQ(ReadFile(Path("out.y4m")), header) << "a stream of no frames";
}

TEST_F(Cli, RefusesUsageErrorsAndTheInputAsOutput) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(1)));
    fs::create_symlink("in.y4m", Path("link.y4m"));
    fs::create_symlink("in.y4m", Path("link.png"));
    fs::create_hard_link(Path("in.y4m"), Path("hard.y4m"));
    fs::create_directory(Path("sub"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool preview = false;  // only in a build with the preview
    };
    std::vector<Case> cases = {
        {{"--pass1", "4x", "in.y4m", "out.y4m"}, "--pass1 needs an integer, not \"4x\""},
        {{"--w", "", "in.y4m", "out.y4m"}, "--w needs an integer, not \"\""},
        {{"--speed", "in.y4m", "out.y4m"}, "unknown option --speed"},
        {{"--threads", "0", "in.y4m", "out.y4m"}, "--threads needs a number from 1 to 32"},
        {{"--chroma-fields", "--chroma-frame", "in.y4m", "out.y4m"},
         "--chroma-fields and --chroma-frame cannot be given together"},
        {{"--preview", "p.png", "--start", "2", "in.y4m"},
         "--start cannot be given with --preview"},
        {{"--preview", "p.png", "-e", "2", "in.y4m"}, "--end cannot be given with --preview"},
        {{"--preview", "p.png", "--stats", "s.csv", "in.y4m"},
         "--stats cannot be given with --preview"},
        {{"-t", "33", "in.y4m", "out.y4m"}, "--threads needs a number from 1 to 32"},
        {{"--threads", "two", "in.y4m", "out.y4m"}, "--threads needs an integer, not \"two\""},
        {{"in.y4m"}, "expected INPUT and OUTPUT"},
        {{"in.y4m", "in.y4m"}, "OUTPUT \"in.y4m\" is the same file as INPUT"},
        {{"in.y4m", "./in.y4m"}, "OUTPUT \"./in.y4m\" is the same file as INPUT"},
        {{"in.y4m", "link.y4m"}, "OUTPUT \"link.y4m\" is the same file as INPUT"},
        {{"link.y4m", "hard.y4m"}, "OUTPUT \"hard.y4m\" is the same file as INPUT"},
        {{"--preview", "link.png", "in.y4m"},
         "--preview \"link.png\" is the same file as INPUT",
         true},
        {{"--preview", "./link.png", "hard.y4m"},
         "--preview \"./link.png\" is the same file as INPUT",
         true},
        {{"--preview", "-", "-"}, "standard output is the same file as INPUT", true},
        {{"--preview", "out.jpg", "in.y4m"},
         "--preview writes a PNG: its name must end in .png, not \"out.jpg\""},
        {{"--preview", "in.y4m", "in.y4m"},
         "--preview writes a PNG: its name must end in .png, not \"in.y4m\""},
        {{"--preview", "p.png", "--crop", "10:10:1", "in.y4m"},
         "--crop needs W:H:X:Y, a width and height above 0 and a place of 0 or more, not "
         "\"10:10:1\""},
        {{"--preview", "p.png", "--crop", "0:10:1:1", "in.y4m"},
         "--crop needs W:H:X:Y, a width and height above 0 and a place of 0 or more, not "
         "\"0:10:1:1\""},
        {{"--preview", "p.png", "--crop", "10:10:-1:1", "in.y4m"},
         "--crop needs W:H:X:Y, a width and height above 0 and a place of 0 or more, not "
         "\"10:10:-1:1\""},
        {{"--preview", "p.png", "--crop", "10:10:1:1:", "in.y4m"},
         "--crop needs W:H:X:Y, a width and height above 0 and a place of 0 or more, not "
         "\"10:10:1:1:\""},
        {{"--preview", "p.png", "--crop", "97:10:0:0", "in.y4m"},
         "--crop 97:10:0:0 reaches outside the 96x48 frame",
         true},
        {{"--preview", "p.png", "--crop", "10:10:86:39", "in.y4m"},
         "--crop 10:10:86:39 reaches outside the 96x48 frame",
         true},
        {{"--preview", "p.png", "--crop", "10:10:2147483647:0", "in.y4m"},
         "--crop 10:10:2147483647:0 reaches outside the 96x48 frame",
         true},
        {{"--preview", "p.png", "--zoom", "0", "in.y4m"}, "--zoom needs a number from 1 to 32"},
        {{"--preview", "p.png", "--zoom", "33", "in.y4m"}, "--zoom needs a number from 1 to 32"},
        {{"--preview", "p.png", "--zoom", "32", "--crop", "96:48:0:0", "in.y4m"},
         "--zoom 32 with --crop 96:48:0:0 makes a preview of 9248x1636 pixels, more than 8192 on "
         "a side",
         true},
        {{"--crop", "8:8:0:0", "in.y4m", "out.y4m"}, "--crop needs --preview"},
        {{"--zoom", "2", "in.y4m", "out.y4m"}, "--zoom needs --preview"},
        {{"--sample", "s.y4m", "--zoom", "2"}, "--zoom cannot be given with --sample"},
        {{"-", "hard.y4m"}, "OUTPUT \"hard.y4m\" is the same file as INPUT"},
        {{"link.y4m", "-"}, "standard output is the same file as INPUT"},
        {{"missing.y4m", "out.y4m"}, "cannot open \"missing.y4m\": No such file or directory"},
        {{"sub", "out.y4m"}, "INPUT \"sub\" is a directory"},
        {{"--frame", "1", "in.y4m", "out.y4m"}, "--frame needs --preview"},
        {{"--quiet", "--progress", "in.y4m", "out.y4m"},
         "--quiet and --progress cannot be given together"},
        {{"-n", "-y", "in.y4m", "out.y4m"}, "-y and -n cannot be given together"},
        {{"--codec", "ffv1", "in.y4m", "out.y4m"},
         "--codec needs a media file as OUTPUT, and \"out.y4m\" is YUV4MPEG2"},
        {{"--codec-opt", "crf=20", "in.y4m", "out.y4m"},
         "--codec-opt needs a media file as OUTPUT, and \"out.y4m\" is YUV4MPEG2"},
        {{"--no-audio", "in.y4m", "out.y4m"},
         "--no-audio needs a media file as OUTPUT, and \"out.y4m\" is YUV4MPEG2"},
        {{"--no-subtitles", "in.y4m", "out.y4m"},
         "--no-subtitles needs a media file as OUTPUT, and \"out.y4m\" is YUV4MPEG2"},
        {{"--preview", "p.png", "--no-data", "in.y4m"},
         "--no-data needs a media file as OUTPUT",
         true},
        {{"--pix-fmt", "yuv422p", "in.y4m", "out.y4m"}, "--pix-fmt needs a media file as INPUT"},
        {{"--video-stream", "0", "in.y4m", "out.y4m"},
         "--video-stream needs a media file as INPUT"},
        // ffmpeg's spellings, answered with kestrova's.
        {{"-i", "in.y4m", "out.y4m"},
         "-i is ffmpeg's: kestrova takes INPUT as its first argument and OUTPUT as its second, "
         "without -i: kestrova in.y4m out.y4m"},
        {{"-ss", "2", "in.y4m", "out.y4m"},
         "-ss is ffmpeg's: kestrova writes from a frame or a time with --start (-s): --start 2s"},
        {{"in.y4m", "-to", "1:02.5", "out.y4m"},
         "-to is ffmpeg's: kestrova writes up to a frame or a time with --end (-e): --end 1:02.5"},
        {{"-c:v", "libx265", "in.y4m", "out.y4m"},
         "-c:v is ffmpeg's: kestrova picks the video encoder with --codec: --codec libx265"},
        {{"-vf", "yadif", "in.y4m", "out.y4m"},
         "-vf is ffmpeg's: kestrova runs no filter but its own: filter with ffmpeg first and give "
         "kestrova its YUV4MPEG2, as in ffmpeg -i IN -vf yadif -f yuv4mpegpipe - | kestrova - "
         "OUT"},
        {{"--start", "2x", "in.y4m", "out.y4m"},
         "--start needs a frame number of 0 or more or a time (75s, 1:02.5), not \"2x\""},
        {{"--sample", "s.y4m", "-yn"}, "-y and -n cannot be given together"},
        {{"--sample", "s.y4m", "--pass1", "3"}, "--pass1 cannot be given with --sample"},
        {{"--checkmode", "--sample", "s.y4m"}, "--checkmode cannot be given with --sample"},
        {{"--sample", "s.y4m", "--preview", "p.png"}, "--preview cannot be given with --sample"},
        {{"--sample", "s.y4m", "-t", "2"}, "--threads cannot be given with --sample"},
        {{"--preview", "p.png", "--frame", "1", "in.y4m"},
         "--frame 1 is past the end of the stream, which has 1 frames",
         true},
        {{"--analyze", "in.y4m", "out.y4m"}, "--analyze expects INPUT alone"},
        {{"--preview", "p.png", "--analyze", "in.y4m"}, "--analyze cannot be given with --preview"},
        {{"--analyze", "--codec", "ffv1", "in.y4m"},
         "--codec needs a media file as OUTPUT, and --analyze writes none"},
        {{"--analyze", "--no-audio", "in.y4m"},
         "--no-audio needs a media file as OUTPUT, and --analyze writes none"},
        {{"--analyze", "--field-order", "tff", "in.y4m"},
         "--field-order says how OUTPUT is coded, and --analyze writes none"},
        {{"--min-share", "2", "in.y4m", "out.y4m"},
         "--min-share needs --analyze, --json or --report"},
        {{"--analyze", "--min-share", "2x", "in.y4m"},
         "--min-share needs a per cent from 0 to 100, not \"2x\""},
        {{"--analyze", "--min-share", "100.5", "in.y4m"},
         "--min-share needs a per cent from 0 to 100, not \"100.5\""},
        {{"--analyze", "--min-share", "-1", "in.y4m"},
         "--min-share needs a per cent from 0 to 100, not \"-1\""},
        {{"--analyze", "--min-share", "nan", "in.y4m"},
         "--min-share needs a per cent from 0 to 100, not \"nan\""},
        {{"--report", "r.htm.txt", "in.y4m", "out.y4m"},
         "--report writes an HTML page: its name must end in .html, not \"r.htm.txt\""},
        {{"--analyze", "--json", "link.y4m", "in.y4m"},
         "--json \"link.y4m\" is the same file as INPUT"},
        {{"--json", "out.y4m", "in.y4m", "out.y4m"},
         "--json \"out.y4m\" is the same file as OUTPUT"},
        {{"--json", "-", "in.y4m", "-"},
         "--json - needs OUTPUT to be a file: both would go to standard output"},
        {{"--analyze", "--stats", "s.html", "--report", "s.html", "in.y4m"},
         "--report \"s.html\" is the same file as --stats"},
        {{"--analyze", "--json", "/dev/stderr", "--report", "/dev/stderr", "in.y4m"},
         "--report \"/dev/stderr\" is the same file as --json"},
    };
    if (!cli::PreviewBuilt())
        cases.push_back({{"--preview", "p.png", "in.y4m"}, cli::kNoPreviewMessage});
    const std::string before = ReadFile(Path("in.y4m"));
    for (const Case& c : cases) {
        if (c.preview && !cli::PreviewBuilt()) continue;
        std::vector<std::string> args = c.args;
        // Standard input reads INPUT and standard output appends to it.
        const Result result = Run(
            [&] {
                std::vector<std::string> argv{"bash", "-c", "cd \"$0\" && exec \"$@\" >>in.y4m",
                                              dir_.string(), KESTROVA_CLI_PATH};
                argv.insert(argv.end(), args.begin(), args.end());
                return argv;
            }(),
            Path("in.y4m"));
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_THAT(result.err, HasSubstr("kestrova: " + c.message + "\n"));
        EXPECT_TRUE(ReadFile(Path("in.y4m")) == before) << c.message;
        EXPECT_TRUE(fs::is_symlink(Path("link.y4m"))) << c.message;
        EXPECT_EQ(Files(),
                  (std::vector<std::string>{"hard.y4m", "in.y4m", "link.png", "link.y4m", "sub"}))
            << c.message;
    }
}

// A descriptor the command opens must never take the place of a closed
// standard one, or text meant for it lands in that file.
TEST_F(Cli, ClosedStandardDescriptorsStayOutOfTheOutput) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(3)));
    // The reference comes from a run with its standard descriptors in place. The runs below must
    // produce the same bytes.
    ASSERT_EQ(Kestrova({Path("in.y4m"), Path("expected.y4m")}).status, 0);
    const std::string cli = std::string("'") + KESTROVA_CLI_PATH + "'";
    // A newly opened file gets the lowest free descriptor number. With 2 closed, the output could
    // become descriptor 2 and the progress text would end up in the video. The three commands
    // close standard error alone, with standard input, and with standard output.
    for (const std::string& command :
         {cli + " --progress - out.y4m < in.y4m 2>&-", cli + " --progress in.y4m out.y4m <&- 2>&-",
          cli + " in.y4m out.y4m >&- 2>&-"}) {
        const Result result = Shell(command);
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_TRUE(ReadFile(Path("out.y4m")) == ReadFile(Path("expected.y4m"))) << command;
        // Removed so that the next command has to make the file itself and cannot pass on the
        // result of the one before.
        fs::remove(Path("out.y4m"));
    }
    // While it waits for its input, a run started with all three closed
    // holds /dev/null on each.
    const Result waiting =
        Shell("mkfifo in.fifo; " + cli + " in.fifo out.y4m <&- >&- 2>&- & pid=$!; " +
              "for i in $(seq 500); do fds=$(readlink /proc/$pid/fd/0 /proc/$pid/fd/1 "
              "/proc/$pid/fd/2 | tr '\\n' ' '); [ \"$fds\" = '/dev/null /dev/null /dev/null ' ] && "
              "break; sleep 0.01; done; echo \"$fds\" > fds.txt; cat in.y4m > in.fifo; wait $pid");
    EXPECT_EQ(waiting.status, 0);
    // tr turns the newline after each link into a space, hence the space before the newline that
    // echo adds.
    EXPECT_EQ(ReadFile(Path("fds.txt")), "/dev/null /dev/null /dev/null \n");
    EXPECT_TRUE(ReadFile(Path("out.y4m")) == ReadFile(Path("expected.y4m")));
}

// A regular file, or a new name, is replaced whole when the run has
// succeeded; a link is followed and its target replaced, keeping its mode.
TEST_F(Cli, ReplacesRegularFilesAndLinkTargets) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(2)));
    ASSERT_EQ(Kestrova({Path("in.y4m"), Path("expected.y4m")}).status, 0);
    const std::string expected = ReadFile(Path("expected.y4m"));
    WriteFile(Path("kept-mode.y4m"), "old");
    chmod(Path("kept-mode.y4m").c_str(), 0604);
    WriteFile(Path("target.y4m"), "old");
    chmod(Path("target.y4m").c_str(), 0640);
    fs::create_symlink("target.y4m", Path("link.y4m"));
    fs::create_symlink(Path("link.y4m"), Path("link-to-link.y4m"));
    fs::create_directory(Path("sub"));
    fs::create_symlink("../made.y4m", Path("sub/dangling.y4m"));
    const std::string longest(251, 'n');  // with ".y4m", the longest name a folder takes

    struct Case {
        std::string output, written;
        mode_t mode;
    };
    for (const Case& c :
         {Case{"new.y4m", "new.y4m", 0644}, Case{"kept-mode.y4m", "kept-mode.y4m", 0604},
          Case{"link.y4m", "target.y4m", 0640}, Case{"link-to-link.y4m", "target.y4m", 0640},
          Case{"sub/dangling.y4m", "made.y4m", 0644},
          Case{longest + ".y4m", longest + ".y4m", 0644}}) {
        const Result result =
            Shell("umask 022 && '" + std::string(KESTROVA_CLI_PATH) + "' -y in.y4m " + c.output);
        ASSERT_EQ(result.status, 0) << c.output << ": " << result.err;
        EXPECT_TRUE(ReadFile(Path(c.written)) == expected) << c.output;
        EXPECT_EQ(ModeOf(Path(c.written)), S_IFREG | c.mode) << c.output;
    }
    for (const char* link : {"link.y4m", "link-to-link.y4m", "sub/dangling.y4m"})
        EXPECT_TRUE(fs::is_symlink(Path(link))) << link;
    EXPECT_EQ(Files().size(), 10u) << "a temporary file was left";
}

// Listens on a socket in the test's folder and keeps what one client sends.
class SocketReceiver {
  public:
    // The socket is bound and listening before the constructor returns, so the command can connect
    // at once, even if the thread has not reached accept yet. The address is zeroed and one byte
    // is left out of the copy, which keeps the path terminated. The path has to fit in sun_path,
    // as a longer one is cut.
    explicit SocketReceiver(const fs::path& path) : listener_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        // The thread uses the object through this, so the object must stay where it is until the
        // join. Starting it in the constructor's body means that the members are initialised by
        // then.
        thread_ = std::thread([this] {
            pollfd waiting{listener_, POLLIN, 0};
            // If nobody connects within 5 s, the thread ends with nothing received. The test then
            // fails on the comparison instead of hanging in accept.
            if (poll(&waiting, 1, 5000) != 1) return;
            const int client = accept(listener_, nullptr, nullptr);
            char buffer[65536];
            // Reads until the client closes its end, which read reports as 0. An error ends the
            // loop too, and what came before it is kept.
            for (ssize_t got; (got = read(client, buffer, sizeof buffer)) > 0;)
                received_.append(buffer, size_t(got));
            close(client);
        });
    }
    // Joins only if Received has not done so already. The listener is closed after the join, so
    // the thread never waits on a descriptor that is closed or has been given to something else.
    ~SocketReceiver() {
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    // Waits for the client to finish before handing out the data, which is what makes reading
    // received_ without a lock correct. It can be called once only, as joining a second time
    // throws. The reference is good for as long as the receiver lives.
    const std::string& Received() {
        thread_.join();
        return received_;
    }

  private:
    int listener_;
    std::thread thread_;
    // Written by the thread alone and read only after it has been joined.
    std::string received_;
};

// Devices, FIFOs, sockets and open descriptors cannot be replaced by a file:
// they are written directly and stay what they were.
TEST_F(Cli, WritesFifosSocketsDevicesAndDescriptorsDirectly) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(2)));
    ASSERT_EQ(Kestrova({Path("in.y4m"), Path("expected.y4m")}).status, 0);
    const std::string expected = ReadFile(Path("expected.y4m"));
    const std::string cli = std::string("'") + KESTROVA_CLI_PATH + "'";

    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    // The reader gives up after 5 s, should nothing ever open the FIFO.
    const Result fifo = Shell(cli + " in.y4m fifo & timeout 5 cat fifo > from-fifo.y4m; wait $!");
    // The status is that of the command, which ran in the background and was waited for last. The
    // reader's own status is not looked at, so a reader that timed out shows up as a difference in
    // the file.
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_TRUE(S_ISFIFO(ModeOf(Path("fifo"))));
    EXPECT_TRUE(ReadFile(Path("from-fifo.y4m")) == expected) << "through the FIFO";

    // bash replaces >(cat ...) by the name of a descriptor, and wait $! lets that cat finish
    // before its file is read. The other two commands open descriptor 3 in the shell and name it
    // by two different paths.
    for (const std::string& command :
         {cli + " in.y4m >(cat > from-fd.y4m) && wait $!", cli + " in.y4m /dev/fd/3 3>from-fd.y4m",
          cli + " in.y4m /proc/self/fd/3 3>from-fd.y4m"}) {
        const Result result = Shell(command);
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        EXPECT_TRUE(ReadFile(Path("from-fd.y4m")) == expected) << command;
        fs::remove(Path("from-fd.y4m"));
    }

    {
        // The receiver has to be listening before the command starts, since connecting to a socket
        // without a listener fails.
        SocketReceiver receiver(Path("socket"));
        const Result result = Kestrova({Path("in.y4m"), Path("socket")});
        EXPECT_EQ(result.status, 0) << result.err;
        // Received waits for the end of the stream, which comes when the command has exited and
        // its connection is closed.
        EXPECT_TRUE(receiver.Received() == expected) << "through the socket";
        EXPECT_TRUE(S_ISSOCK(ModeOf(Path("socket"))));
    }

    // A device node of our own, never a real one: it takes root to make.
    if (geteuid() == 0 && mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        // Device 1,3 is the null device on Linux, so nothing can be read back. What matters is
        // that the run succeeds and the node is still a character device.
        const Result result = Kestrova({Path("in.y4m"), Path("null")});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(S_ISCHR(ModeOf(Path("null"))));
    }
    for (const std::string& name : Files())
        EXPECT_EQ(name.find(".kestrova"), std::string::npos) << name;
}

// Whoever starts the command may leave its standard output non-blocking: a
// full pipe then waits for its reader, as a blocking one does. The pipe
// holds one page and is read only after a pause, so that it fills.
TEST_F(Cli, WritesANonBlockingStandardOutputWhole) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(3)));
    std::vector<Image> small;
    for (int n = 0; n < 600; ++n)
        small.push_back(testing_support::RandomImage(8, 4, uint32_t(n)));
    WriteFile(Path("small.y4m"), Y4mStream(small));
    ASSERT_EQ(Kestrova({Path("in.y4m"), Path("expected.y4m")}).status, 0);
    ASSERT_EQ(
        Kestrova({"--stats", Path("expected.csv"), Path("small.y4m"), Path("out.y4m")}).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {{Path("in.y4m"), "-"}, ReadFile(Path("expected.y4m"))},
        {{"-y", "--stats", "-", Path("small.y4m"), Path("out.y4m")},
         ReadFile(Path("expected.csv"))},
        {{"-y", "--stats", "/dev/stdout", Path("small.y4m"), Path("out.y4m")},
         ReadFile(Path("expected.csv"))},
    };
    for (const Case& c : cases) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
        ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
        FedRun run(c.args, out[1]);
        close(out[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string received;
        char buffer[4096];
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, size_t(got));
        close(out[0]);
        EXPECT_EQ(run.WaitForEnd(10), 0) << c.args[0];
        EXPECT_TRUE(received == c.expected)
            << c.args[0] << ": " << received.size() << " of " << c.expected.size() << " bytes";
    }
}

// The command is run on these names only through descriptors of the test's
// own (a regression must never rename a file over the system's /dev/stdout):
// the rule that keeps them from being resolved is tested here, writing nothing.
TEST(OutputNames, NamesOfOpenDescriptorsAreNeverResolved) {
    struct Case {
        const char* name;
        int descriptor;
    };
    // -1 stands for a name that is no descriptor of this process: one without a number, one with
    // text after the number, a longer name that starts like a device, and the descriptor of
    // another process.
    for (const Case c : {Case{"-", 1}, Case{"/dev/stdout", 1}, Case{"/dev/stderr", 2},
                         Case{"/dev/stdin", 0}, Case{"/dev/fd/7", 7}, Case{"/proc/self/fd/12", 12},
                         Case{"/dev/fd/", -1}, Case{"/dev/fd/1x", -1}, Case{"/dev/stdout2", -1},
                         Case{"/proc/1/fd/3", -1}, Case{"out.y4m", -1}}) {
        EXPECT_EQ(cli::DescriptorOfName(c.name), c.descriptor) << c.name;
        // Ordinary names stop here, as only names of descriptors are handed to ResolveOutput. Its
        // answer must carry the same number as DescriptorOfName.
        if (c.descriptor < 0) continue;
        const cli::OutputTarget target = cli::ResolveOutput(c.name, "OUTPUT");
        EXPECT_EQ(target.kind, cli::OutputTarget::Kind::kDescriptor) << c.name;
        EXPECT_EQ(target.descriptor, c.descriptor) << c.name;
    }
}

TEST_F(Cli, RefusesADirectoryAsOutputBeforeReading) {
    fs::create_directory(Path("folder"));
    // The input is not valid either. As the message must be the one about OUTPUT, the test shows
    // that the output is checked before the input is read.
    WriteFile(Path("in.y4m"), "not a stream");
    const Result result = Kestrova({Path("in.y4m"), Path("folder")});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "kestrova: OUTPUT \"" + Path("folder").string() + "\" is a directory\n");
    EXPECT_TRUE(fs::is_empty(Path("folder")));
}

// A directory on standard input is refused as one named as INPUT is.
TEST_F(Cli, RefusesADirectoryAsStandardInput) {
    fs::create_directory(Path("folder"));
    for (const char* threads : {"1", "3"}) {
        // The second argument to Kestrova is what the command gets as its standard input, here the
        // folder itself.
        const Result result = Kestrova({"-t", threads, "-", Path("out.y4m")}, Path("folder"));
        EXPECT_EQ(result.status, 2) << threads;
        EXPECT_EQ(result.err, "kestrova: standard input is a directory\n") << threads;
    }
    EXPECT_EQ(Files(), std::vector<std::string>{"folder"});
}

// The options ParseOptions makes of `args` (the command's name first).
cli::Options Parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    return cli::ParseOptions(int(argv.size()), argv.data());
}

// What ParseOptions says of `args` (after the command's name): its refusal,
// or empty when it takes them.
std::string Refusal(std::vector<std::string> args) {
    args.insert(args.begin(), "kestrova");
    try {
        Parse(args);
    } catch (const cli::UsageError& error) {
        return error.what();
    }
    return "";
}

// The filter's parameters are the command's options by their names in the
// table: an integer takes a value, a bool is a flag.
TEST(Options, EveryParameterOfTheTableIsAnOption) {
    for (size_t i = 0; i < kestrova::kParams.size(); ++i) {
        const kestrova::ParamInfo& param = kestrova::kParams[i];
        const bool flag = param.type == kestrova::ParamType::kBool;
        std::vector<std::string> args = {"kestrova", std::string("--") + param.name};
        if (!flag) args.push_back("-7");
        args.insert(args.end(), {"in.y4m", "out.y4m"});
        const cli::Options options = Parse(args);
        for (size_t j = 0; j < kestrova::kParams.size(); ++j)
            EXPECT_EQ(options.params[j],
                      i == j ? std::optional<int32_t>(flag ? 1 : -7) : std::nullopt)
                << param.name << ": " << kestrova::kParams[j].name;
        EXPECT_EQ(options.checkmode(), kestrova::Param(i) == kestrova::Param::kCheckmode);
    }
}

// Every row of the option table is parsed by its long name and its letter,
// a value taken where the row names one: the run either records the row as
// given or refuses it in the option's own name (a value of 1 is no crop, an
// option may need another). An option is refused with the one its row
// excludes, in either order.
TEST(Options, EveryOptionOfTheTableIsParsed) {
    const std::span<const cli::OptionSpec> table = cli::OptionTable();
    for (size_t row = 0; row < table.size(); ++row) {
        const cli::OptionSpec& option = table[row];
        std::vector<std::string> spellings;
        if (option.name) spellings.push_back(std::string("--") + option.name);
        if (option.letter) spellings.push_back(std::string{'-', option.letter});
        for (const std::string& spelled : spellings) {
            std::vector<std::string> args = {"kestrova", spelled};
            if (option.value) args.push_back("1");
            args.insert(args.end(), {"in.y4m", "out.y4m"});
            try {
                EXPECT_EQ(Parse(args).given, std::vector<size_t>{row}) << spelled;
            } catch (const cli::UsageError& error) {
                EXPECT_THAT(error.what(), testing::StartsWith(option.Spelled() + " ")) << spelled;
            }
        }
        if (!option.excludes) continue;
        const cli::OptionSpec* other = cli::FindOption(option.excludes);
        ASSERT_NE(other, nullptr) << option.Spelled() << " excludes " << option.excludes;
        ASSERT_FALSE(option.value || other->value) << "a pair of flags is tested";
        const std::string refusal =
            option.Spelled() + " and " + other->Spelled() + " cannot be given together";
        EXPECT_EQ(Refusal({option.Spelled(), other->Spelled(), "in.y4m", "out.y4m"}), refusal);
        EXPECT_EQ(Refusal({other->Spelled(), option.Spelled(), "in.y4m", "out.y4m"}), refusal);
    }
}

// --sample takes -y, -n, --quiet and --progress alone of the other options:
// every other row of the table is refused with it, in its own name.
TEST(Options, SampleRefusesWhatOnlyFilteringTakes) {
    const std::vector<std::string> taken = {"-y", "-n", "--quiet", "--progress"};
    for (const cli::OptionSpec& option : cli::OptionTable()) {
        const std::string spelled = option.Spelled();
        if (spelled == "--sample" || spelled == "--help" || spelled == "--version") continue;
        std::vector<std::string> args = {"--sample", "s.y4m", spelled};
        if (option.value)
            args.push_back(spelled == "--crop"          ? "8:8:0:0"
                           : spelled == "--codec-opt"   ? "crf=20"
                           : spelled == "--field-order" ? "tff"
                           : spelled == "--on-change"   ? "scale"
                           : spelled == "--port"        ? "5000"
                                                        : "1");
        const bool takes = std::find(taken.begin(), taken.end(), spelled) != taken.end();
        EXPECT_EQ(Refusal(args), takes ? "" : spelled + " cannot be given with --sample");
    }
}

// An option whose values are a fixed set takes each of them, refuses any
// other naming them all, and lists them, a line each, for "help" (with or
// without "="), in the place of a run.
TEST_F(Cli, FixedSetsAreCheckedAndListed) {
    int with_choices = 0;
    for (const cli::OptionSpec& option : cli::OptionTable()) {
        if (option.choices.empty()) continue;
        ++with_choices;
        const std::string spelled = option.Spelled();
        std::string names, listed;
        for (size_t i = 0; i < option.choices.size(); ++i) {
            const std::string& name = option.choices[i].first;
            EXPECT_EQ(Refusal({spelled, name, "in.y4m", "out.mkv"}), "") << spelled << " " << name;
            names += (i == 0 ? "" : i + 1 < option.choices.size() ? ", " : " or ") + name;
            listed += name + " ";
        }
        EXPECT_EQ(Refusal({spelled, "bogus", "in.y4m", "out.mkv"}),
                  spelled + " needs " + names + ", not \"bogus\"");
        const Result help = Kestrova({spelled + "=help"}, "/dev/null", Path("listed.txt"));
        EXPECT_EQ(help.status, 0) << help.err;
        std::string firsts;
        std::istringstream lines(ReadFile(Path("listed.txt")));
        for (std::string line; std::getline(lines, line);)
            firsts += line.substr(0, line.find(' ')) + " ";
        EXPECT_EQ(firsts, listed) << spelled;
    }
    EXPECT_GE(with_choices, 2);  // --field-order and --on-change
}

// That `help` lists every option of the table at the start of a line, as
// "-t, --threads N", under its group's heading in the table's order, and
// without the preview none of the preview's.
void ExpectListsEveryOption(const std::string& help, bool with_preview) {
    const size_t headings[] = {
        help.find("\nFilter options:\n"),
        help.find("\nMedia files (in a build with FFmpeg's libraries):\n"),
        help.find("\nOther options:\n"),
        help.find("\nExit status: "),
    };
    for (const size_t at : headings)
        ASSERT_NE(at, std::string::npos);
    ASSERT_TRUE(std::is_sorted(std::begin(headings), std::end(headings)));
    size_t last_in_group[3] = {headings[0], headings[1], headings[2]};
    for (const cli::OptionSpec& option : cli::OptionTable()) {
        std::string line = "\n  ";
        if (option.letter) line += std::string{'-', option.letter} + (option.name ? ", " : "");
        if (option.name) line += std::string("--") + option.name;
        if (option.value) line += std::string(" ") + option.value;
        line += " ";
        const size_t at = help.find(line);
        if (!with_preview && (option.use & cli::kListedWithPreview)) {
            EXPECT_EQ(at, std::string::npos) << line;
            continue;
        }
        const size_t group = size_t(option.group);
        EXPECT_GT(at, last_in_group[group]) << line;
        EXPECT_LT(at, headings[group + 1]) << line;
        last_in_group[group] = at;
    }
    EXPECT_EQ(
        help.find("[--frame N] [--crop W:H:X:Y] [--zoom N] [OPTIONS] INPUT\n") != std::string::npos,
        with_preview);
    // The options' lines are wrapped to 79 columns.
    std::istringstream lines(help.substr(headings[0]));
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
}

// The command's help is that of its build, and the help of a build with or
// without the preview lists the options of the table that build has.
TEST_F(Cli, HelpListsEveryOptionWithItsDefault) {
    const Result result = Kestrova({"--help"}, "/dev/null", Path("help.txt"));
    EXPECT_EQ(result.status, 0);
    const std::string help = ReadFile(Path("help.txt"));
    EXPECT_EQ(help, cli::UsageText(cli::PreviewBuilt()));
    for (const bool with_preview : {false, true}) {
        SCOPED_TRACE(with_preview ? "with the preview" : "without the preview");
        ExpectListsEveryOption(cli::UsageText(with_preview), with_preview);
    }
    // What the help says of a few, from the constants it is made of.
    for (const char* expected : {"(default 48)", "(default 34)", "(default 4)", "(default off)",
                                 "1 to 32 (default 4, or the"})
        EXPECT_THAT(help, HasSubstr(expected));
    EXPECT_EQ(Kestrova({"--version"}, "/dev/null", Path("version.txt")).status, 0);
    // The version, the level the kernels run at (the one the filter's tables
    // choose on this CPU) and the FFmpeg libraries the media module runs with.
    const std::string level =
        kestrova::CpuLevelName(kestrova::UsableCpuLevel(kestrova::kHighestCpuLevel));
    EXPECT_THAT(ReadFile(Path("version.txt")),
                testing::MatchesRegex(
                    "kestrova [0-9]+\\.[0-9]+\\.[0-9]+\nkernels: " + level + "\nmedia files: " +
                    (kMediaBuilt ? "libavformat [0-9.]+, libavcodec [0-9.]+, libavutil "
                                   "[0-9.]+, libswscale [0-9.]+"
                                 : "none, built without FFmpeg's libraries") +
                    "\n"));
    EXPECT_EQ(Kestrova({"-h"}, "/dev/null", Path("h.txt")).status, 0);
    EXPECT_EQ(ReadFile(Path("h.txt")), help);
}

// --verbose names the level the kernels run at, as --version does; a run
// without it does not.
TEST_F(Cli, VerboseNamesTheKernelsLevel) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(2)));
    const std::string line =
        std::string("kestrova: the filter's kernels run at the ") +
        kestrova::CpuLevelName(kestrova::UsableCpuLevel(kestrova::kHighestCpuLevel)) + " level\n";
    const Result verbose = Kestrova({"-v", Path("in.y4m"), Path("out.y4m")});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_THAT(verbose.err, HasSubstr(line));
    const Result plain = Kestrova({Path("in.y4m"), Path("plain.y4m")});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_THAT(plain.err, testing::Not(HasSubstr("kernels")));
}

// An output named by its descriptor must be one the command was started
// with: not one it opens itself later (its input takes 3 here, its own pipe
// 4 and 5), nor a standard one that was closed and now holds /dev/null.
TEST_F(Cli, DescriptorNamesMustBeOpenWhenTheRunStarts) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(2)));
    // A run that writes into its own pipe would wait for ever.
    const std::string cli = std::string("timeout 20 '") + KESTROVA_CLI_PATH + "'";
    // Closing 3, 4 and 5 first makes those numbers free, so that the files the command opens
    // itself would take them. If a run did hang, timeout would end it with status 124, which fails
    // the check for 1.
    const struct {
        std::string command;
        std::string message;
    } cases[] = {
        {"exec 3>&- 4>&- 5>&-; " + cli + " in.y4m /dev/fd/5",
         "cannot write \"/dev/fd/5\": Bad file descriptor"},
        {"exec 3>&- 4>&- 5>&-; " + cli + " --stats /dev/fd/4 in.y4m out.y4m",
         "cannot write \"/dev/fd/4\": Bad file descriptor"},
        {cli + " in.y4m - >&-",
         "cannot write standard output: it was closed when kestrova started"},
        {cli + " --help >&-", "cannot write standard output: it was closed when kestrova started"},
        {cli + " in.y4m /dev/stdout >&-",
         "cannot write \"/dev/stdout\": it was closed when kestrova started"},
    };
    for (const auto& c : cases) {
        const Result result = Shell(c.command + " 2> err.txt");
        EXPECT_EQ(result.status, 1) << c.command;
        EXPECT_EQ(ReadFile(Path("err.txt")), "kestrova: " + c.message + "\n") << c.command;
    }
    // Neither a video nor a temporary may remain, also in the case where only the name for the
    // statistics was wrong.
    EXPECT_EQ(Files(), (std::vector<std::string>{"err.txt", "in.y4m"}));
}

// A file size limit is a write error that names the file, and the
// temporary goes.
TEST_F(Cli, FileSizeLimitFailsTheRunAndLeavesNoTemporary) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(3)));  // 27 KiB
    // bash counts this limit in blocks of at most 1024 bytes, so at most 10 KiB of the 27 KiB can
    // be written. Going past the limit also raises SIGXFSZ, which ends a process by default.
    // Status 1 and the message show that the command turned it into an ordinary write error.
    const Result result = Shell(std::string("ulimit -f 10; '") + KESTROVA_CLI_PATH +
                                "' --quiet in.y4m out.y4m 2> err.txt");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadFile(Path("err.txt")), "kestrova: cannot write \"out.y4m\": File too large\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"err.txt", "in.y4m"}));
}

// Memory that cannot be had, wherever and at whatever thread count, fails
// the run with one line from the command (or the filter's own words), never
// a bare or a C++ runtime's message. The sanitizers' own memory takes more
// address space than any of these limits.
TEST_F(Cli, OutOfMemoryIsOneLineOfTheCommands) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address space limit";
#endif
    std::vector<Image> images(2, testing_support::RandomImage(1920, 1080, 1));
    WriteFile(Path("in.y4m"), Y4mStream(images));
    int failed = 0;
    for (const char* threads : {"1", "3"}) {
        // From 30 MiB: below it the loader cannot map the libraries the
        // command links (cpp-httplib's pull in OpenSSL's).
        for (int limit_mib = 30; limit_mib <= 120; limit_mib += 10) {
            const std::string what = std::to_string(limit_mib) + " MiB, " + threads + " threads";
            const Result result =
                Shell("ulimit -v " + std::to_string(limit_mib * 1024) + "; '" + KESTROVA_CLI_PATH +
                      "' --quiet -t " + threads + " in.y4m out.y4m");
            if (result.status == 0) {
                fs::remove(Path("out.y4m"));
                continue;
            }
            ++failed;
            EXPECT_EQ(result.status, 1) << what << ": " << result.err;
            EXPECT_THAT(result.err, testing::MatchesRegex("([kK]estrova: [^\n]*memory[^\n]*|"
                                                          "kestrova: cannot start [^\n]*)\n"))
                << what;
        }
    }
    EXPECT_GT(failed, 0) << "no limit was low enough";
    EXPECT_EQ(Files(), std::vector<std::string>{"in.y4m"});
}

// A write that fails names what was being written.
TEST_F(Cli, WriteErrorsNameTheFile) {
    WriteFile(Path("in.y4m"), Y4mStream(WovenFrames(2)));
    const std::string full = "No space left on device\n";
    std::vector<std::vector<std::string>> runs = {
        {"--help"}, {"--version"}, {Path("in.y4m"), "-"}, {"--sample", "-"}};
    if (cli::PreviewBuilt()) runs.push_back({"--preview", "-", Path("in.y4m")});
    for (const std::vector<std::string>& args : runs) {
        // Each write to /dev/full fails as on a full disk, so every kind of text or video sent to
        // standard output must report the same error.
        const Result result = Kestrova(args, "/dev/null", "/dev/full");
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.err, "kestrova: cannot write standard output: " + full) << args[0];
    }
    // A device node of our own, never a real one: it takes root to make.
    if (geteuid() != 0 || mknod(Path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "making a device node takes root";
    // Device 1,7 is the full device on Linux. Here the output has a name, and the message must
    // give it as it was typed. The node must still be a device afterwards, and not have been
    // removed like a temporary.
    const Result result = Kestrova({Path("in.y4m"), Path("full")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kestrova: cannot write \"" + Path("full").string() + "\": " + full);
    EXPECT_TRUE(S_ISCHR(ModeOf(Path("full"))));
}

TEST_F(Cli, InterruptedRunLeavesNoFile) {
    FedRun run({"-", Path("out.y4m")});
    // Two whole frames are sent and the input is left open, so the run has something to write but
    // cannot come to its end.
    ASSERT_TRUE(run.Feed(Y4mStream(WovenFrames(2))));
    // Wait until the output is being written, then stop the run mid-stream.
    EXPECT_TRUE(WaitFor([&] {
        for (const std::string& name : Files())
            if (name.find(".kestrova-") != std::string::npos) return true;
        return false;
    }));
    // The status of a run ended by a signal is 128 plus its number, as a shell reports it: 143 for
    // SIGTERM, which is 15.
    EXPECT_EQ(run.Stop(SIGTERM), 128 + SIGTERM);
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// Whether the folder holds a temporary of the command's.
bool HasTemporary(const std::vector<std::string>& names) {
    // The mark is looked for anywhere in the name, as a temporary's name may have other text on
    // both sides of it.
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.find(".kestrova-") != std::string::npos;
    });
}

// nohup, and a script's background job (SIGINT), start the command with a
// signal ignored: it must stay so, and the run go on to its end.
TEST_F(Cli, SignalsIgnoredAtStartStayIgnored) {
    const std::string stream = Y4mStream(WovenFrames(3));
    WriteFile(Path("in.y4m"), stream);
    ASSERT_EQ(Kestrova({Path("in.y4m"), Path("expected.y4m")}).status, 0);
    for (const int signal_number : {SIGHUP, SIGINT}) {
        for (const char* threads : {"1", "3"}) {
            FedRun run({"-y", "-t", threads, "-", Path("out.y4m")}, -1, {signal_number});
            ASSERT_TRUE(run.Feed(stream.substr(0, stream.size() / 2)));
            EXPECT_TRUE(WaitFor([&] { return HasTemporary(Files()); }));
            run.Signal(signal_number);
            ASSERT_TRUE(run.Feed(stream.substr(stream.size() / 2)));
            run.EndInput();
            EXPECT_EQ(run.WaitForEnd(10), 0) << strsignal(signal_number) << ", " << threads;
            EXPECT_TRUE(ReadFile(Path("out.y4m")) == ReadFile(Path("expected.y4m")))
                << strsignal(signal_number) << ", " << threads;
        }
    }
}

// Every signal that ends a run by default takes the temporaries of OUTPUT
// and the statistics with it, whatever the threads.
TEST_F(Cli, EndingSignalsLeaveNoTemporary) {
    const std::string stream = Y4mStream(WovenFrames(3));
    for (const int signal_number :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU}) {
        for (const char* threads : {"1", "3"}) {
            FedRun run({"-t", threads, "--stats", Path("s.csv"), "-", Path("out.y4m")});
            ASSERT_TRUE(run.Feed(stream.substr(0, stream.size() / 2)));
            // Nothing else is in the folder, so two files are the temporaries of the statistics
            // and of OUTPUT. Waiting for both makes sure that the signal finds both to remove.
            EXPECT_TRUE(WaitFor([&] { return Files().size() == 2; }));
            EXPECT_EQ(run.Stop(signal_number), 128 + signal_number)
                << strsignal(signal_number) << ", " << threads;
            EXPECT_EQ(Files(), std::vector<std::string>{})
                << strsignal(signal_number) << ", " << threads;
            // Only has work to do after a failed check. Files left over would make the count of
            // two wrong for the signals that follow.
            for (const std::string& name : Files())
                fs::remove(Path(name));
        }
    }
}

TEST_F(Cli, ClosedPipeDownstreamEndsQuietly) {
    // 20 frames of 320 * 240 * 2 = 153600 bytes make about 3 MB, much more than a pipe holds by
    // default. The command is thus still writing when head leaves after 100 bytes.
    std::vector<Image> images(20, testing_support::RandomImage(320, 240, 1));
    WriteFile(Path("in.y4m"), Y4mStream(images));
    const Result result = Shell(std::string("'") + KESTROVA_CLI_PATH +
                                "' in.y4m - 2>err.txt | head -c 100 >/dev/null");
    // head itself succeeds, so a status other than 0 has to come from the command. The check
    // relies on Shell reporting a failure anywhere in a pipeline.
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(ReadFile(Path("err.txt")), "");
}

// Width, height, rate and frame count as ffprobe reads them.
std::string Probe(const fs::path& file) {
    // Only builds the command line; the caller runs it through Shell, in the test's folder, so a
    // relative name will do. -count_frames makes ffprobe decode the stream and count, instead of
    // relying on a number stored in the container. The values come out on one line without a
    // section name.
    return "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
           "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
           file.string() + "'";
}

TEST_F(Cli, FiltersFfmpegOutputInAPipe) {
    // interleave_top weaves two frames into one, so the 60000/1001 of the source becomes
    // 30000/1001 at the same height. The expected text at the end of the test starts with these
    // values.
    const std::string generate =
        "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=60000/1001:duration=1 "
        "-vf tinterlace=interleave_top,format=yuv422p -f yuv4mpegpipe -";
    ASSERT_EQ(Shell(generate + " > source.y4m").status, 0);
    // The stream is generated a second time straight into the command, so that both ends of it are
    // pipes to ffmpeg. FFV1 is lossless, but only the size, rate and frame count are compared
    // here, not the pixels.
    const Result filtered = Shell(generate + " | '" + KESTROVA_CLI_PATH +
                                  "' --quiet - - | ffmpeg -v error -i - -c:v ffv1 out.mkv");
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    ASSERT_EQ(Shell(Probe("source.y4m") + " > source.txt").status, 0);
    ASSERT_EQ(Shell(Probe("out.mkv") + " > out.txt").status, 0);
    EXPECT_EQ(ReadFile(Path("out.txt")), ReadFile(Path("source.txt")));
    EXPECT_THAT(ReadFile(Path("out.txt")), testing::StartsWith("320,240,30000/1001,"));
}

TEST_F(Cli, SampleIsAStreamFfmpegReads) {
    ASSERT_EQ(Kestrova({"--sample", Path("sample.y4m")}).status, 0);
    ASSERT_EQ(Shell(Probe("sample.y4m") + " > probe.txt").status, 0);
    EXPECT_EQ(ReadFile(Path("probe.txt")), "720,480,30000/1001,30\n");

    // It combs where things move: the filter changes some of it, not most.
    const Result result = Kestrova({Path("sample.y4m"), Path("out.y4m")});
    ASSERT_EQ(result.status, 0);
    // One digit before the point means less than 10% changed. The next check rules out 0.00%, so
    // some of the picture must have been filtered.
    EXPECT_THAT(result.err, testing::MatchesRegex(".*; [0-9]\\.[0-9]+% of macropixels changed\n"));
    EXPECT_THAT(result.err, testing::Not(HasSubstr("; 0.00%")));
}

// The CRC-32 of each frame's planes in a stream of `frame_bytes` frames.
std::vector<uint32_t> FrameHashes(const std::string& stream, size_t frame_bytes) {
    std::vector<uint32_t> hashes;
    // Starts after the header's newline and takes one frame a turn. The stream must consist of
    // whole frames of frame_bytes, as the checksum reads that many bytes without looking at what
    // is left.
    for (size_t at = stream.find('\n') + 1; at < stream.size();) {
        at = stream.find('\n', at) + 1;  // past the FRAME line
        const auto* bytes = reinterpret_cast<const Bytef*>(stream.data() + at);
        // The inner call with a null pointer gives zlib's starting value, and the outer one runs
        // over the planes. The FRAME line is not part of the hash.
        hashes.push_back(uint32_t(crc32(crc32(0, nullptr, 0), bytes, uInt(frame_bytes))));
        at += frame_bytes;
    }
    return hashes;
}

// The built-in sample, and what the command makes of it with the defaults
// and in check mode, frame by frame as this code made them when the hashes
// were taken. A change here is a change of every user's output.
TEST_F(Cli, SampleFramesKeepTheirHashes) {
    ASSERT_EQ(Kestrova({"--sample", Path("sample.y4m")}).status, 0);
    ASSERT_EQ(Kestrova({Path("sample.y4m"), Path("filtered.y4m")}).status, 0);
    ASSERT_EQ(Kestrova({"--checkmode", Path("sample.y4m"), Path("check.y4m")}).status, 0);
    // 691200 bytes, a 720x480 frame in 4:2:2. The same size holds for the three streams, as
    // filtering and check mode keep the format.
    const size_t frame_bytes = 2 * 720 * 480;
    const std::vector<uint32_t> sample = FrameHashes(ReadFile(Path("sample.y4m")), frame_bytes);
    const std::vector<uint32_t> filtered = FrameHashes(ReadFile(Path("filtered.y4m")), frame_bytes);
    const std::vector<uint32_t> check = FrameHashes(ReadFile(Path("check.y4m")), frame_bytes);
    struct Hashes {
        uint32_t sample, filtered, check;
    };
    // One row a frame, in order, with the sample, the filtered frame and the check mode frame.
    // Both outputs are made from the sample, so a change to the sample can alter all three
    // columns, while a change to the filter alone leaves the first as it is.
    static constexpr Hashes kGolden[] = {
        {0xf62d9343, 0x0e38b6ee, 0x90b8f9e8},  // 0
        {0x7e97ef5d, 0x353246e5, 0x87d87aa3},  // 1
        {0x809c0986, 0xefe2104a, 0x2088919f},  // 2
        {0x45347f37, 0x00600884, 0xcaed40e9},  // 3
        {0xaa2e5c5a, 0xdfb9a1d7, 0x08892ae3},  // 4
        {0xeb7c3b17, 0x4071235b, 0x80410608},  // 5
        {0xff4ddba9, 0x25842bb0, 0x136cd3c0},  // 6
        {0x2fabace8, 0xbca0ec9e, 0x160d63f8},  // 7
        {0xfae4b9b1, 0x03c2a1ab, 0x2444abf8},  // 8
        {0xc6062973, 0x4d7f385b, 0xb9a6e60e},  // 9
        {0xb0e0a36b, 0x67176afa, 0x1c6490e2},  // 10
        {0x578a4ca2, 0xc4da34b8, 0xd0f9cc34},  // 11
        {0xa03e9960, 0xff8b7eb3, 0xc3aa8069},  // 12
        {0xe9e70874, 0x5ebc298e, 0x6ac6f9a7},  // 13
        {0x970a7e9e, 0x3184fe84, 0xa15f8e69},  // 14
        {0xa1c3e793, 0x7e6df6e5, 0x26850014},  // 15
        {0xcc2d8c51, 0x95c0012f, 0x68c0e67c},  // 16
        {0xec7c8df8, 0x82b82ec5, 0x18f321ce},  // 17
        {0xbb8de0e0, 0xff45a5cd, 0x969e810e},  // 18
        {0x789b133e, 0x4c382cb9, 0x16fe94a0},  // 19
        {0xa0bdb19e, 0x644cf815, 0xbaba322b},  // 20
        {0x29ca3237, 0x29b35ae6, 0x0f771aef},  // 21
        {0x4d3e9239, 0x8e5f61f8, 0xdd52c9d3},  // 22
        {0x42dbbb22, 0xa8d3df97, 0x6c08552b},  // 23
        {0x6c60beb7, 0xd6d98bba, 0xb0f90a31},  // 24
        {0x41611c0b, 0xcf8a4d4d, 0xa8fa529b},  // 25
        {0xdae6ee28, 0x95b7bf7e, 0x3da5a763},  // 26
        {0x05f88581, 0x25d77bc5, 0xcb8d8a8e},  // 27
        {0xb801a11c, 0xe2c28459, 0xdb23171a},  // 28
        {0xdc9d0167, 0x7659ba0b, 0xf7ba6675},  // 29
    };
    // These three have to stop the test, because the loop indexes each list up to the length of
    // the table.
    ASSERT_EQ(sample.size(), std::size(kGolden));
    ASSERT_EQ(filtered.size(), std::size(kGolden));
    ASSERT_EQ(check.size(), std::size(kGolden));
    for (size_t n = 0; n < std::size(kGolden); ++n) {
        EXPECT_EQ(sample[n], kGolden[n].sample) << "sample, frame " << n;
        EXPECT_EQ(filtered[n], kGolden[n].filtered) << "filtered, frame " << n;
        EXPECT_EQ(check[n], kGolden[n].check) << "check mode, frame " << n;
    }
}

// In check mode every chroma byte from the third row down is painted, so the
// share that counts is that of macropixels painted as selected.
TEST_F(Cli, CheckModeSummaryGivesTheShareSelected) {
    ASSERT_EQ(Kestrova({"--sample", Path("sample.y4m")}).status, 0);
    const Result result = Kestrova({"--checkmode", Path("sample.y4m"), Path("check.y4m")});
    ASSERT_EQ(result.status, 0);
    const std::vector<Image> frames = ReadY4mFile(Path("check.y4m"), 720);
    // Counted here from the written frames, independently of the command's own count, and then
    // compared with the summary it printed.
    long selected = 0, macropixels = 0;
    for (const Image& frame : frames) {
        for (int y = 0; y < frame.height; ++y) {
            for (int m = 0; m < frame.width / 2; ++m) {
                // A macropixel is two pixels in 4 bytes, so a row of 720 has 360 of them and a
                // frame 172800.
                const uint8_t* macropixel = frame.row(y) + 4 * m;
                // Rows above the first painted one never count as selected, whatever their bytes
                // look like. They still count in the total, so the share is that of the whole
                // frame.
                selected +=
                    y >= kestrova::kFirstPaintedRow && kestrova::PaintedAsSelected(macropixel);
                ++macropixels;
            }
        }
    }
    char share[64];
    // The share is formatted with two decimals and compared as text, so the command must divide by
    // the same total and round in the same way.
    std::snprintf(share, sizeof share, "; %.2f%% of macropixels selected\n",
                  100.0 * double(selected) / double(macropixels));
    // With nothing selected, both sides could agree on 0.00% and the test would show nothing.
    EXPECT_GT(selected, 0);
    EXPECT_THAT(result.err, testing::EndsWith(share));
}

}  // namespace

// The kestrova command, run as a separate process.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/y4m.h"
#include "tests/support/frames.h"
#include "tests/support/module.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::Image;

struct Result {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

int StatusOf(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

class Cli : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrova-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // Runs `argv` with standard input from `in` and standard output to `out`.
    Result Run(const std::vector<std::string>& argv, const fs::path& in = "/dev/null",
               const fs::path& out = "/dev/null") const {
        const fs::path err = Path("stderr.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(open(in.c_str(), O_RDONLY), 0);
            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Result result{StatusOf(status), ReadFile(err)};
        fs::remove(err);
        return result;
    }

    Result Kestrova(std::vector<std::string> args, const fs::path& in = "/dev/null",
                    const fs::path& out = "/dev/null") const {
        args.insert(args.begin(), KESTROVA_CLI_PATH);
        return Run(args, in, out);
    }

    Result Shell(const std::string& command) const {
        return Run({"bash", "-c", "set -o pipefail; cd '" + dir_.string() + "' && " + command});
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// A 4:2:2 stream of these YUY2 images.
std::string Y4m(const std::vector<Image>& images, const std::string& header_extra = "",
                const std::string& frame_extra = "") {
    const int width = images.at(0).width, height = images.at(0).height;
    std::string stream = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                         " F25:1 It A1:1 C422" + header_extra + "\n";
    std::vector<uint8_t> planes(size_t(2 * width * height));
    for (const Image& image : images) {
        host::Yuy2ToPlanar(image.bytes.data(), image.row_bytes(), width, height, planes.data());
        stream += "FRAME" + frame_extra + "\n";
        stream.append(planes.begin(), planes.end());
    }
    return stream;
}

std::vector<Image> ReadY4m(const fs::path& path, int width) {
    const int fd = open(path.c_str(), O_RDONLY);
    host::Y4mReader reader(fd);
    std::vector<Image> images;
    std::string line;
    while (PVideoFrame frame = reader.ReadFrame(line))
        images.push_back(testing_support::ReadFrame(*frame, width));
    close(fd);
    return images;
}

std::vector<Image> WovenFrames(int count) {
    std::vector<Image> images;
    for (int n = 0; n < count; ++n)
        images.push_back(testing_support::WovenImage(96, 48, n));
    return images;
}

TEST_F(Cli, StreamWithNothingSelectedComesBackByteForByte) {
    std::vector<Image> images;
    for (uint32_t n = 0; n < 3; ++n)
        images.push_back(testing_support::RandomImage(64, 32, n));
    const std::string stream = Y4m(images, " XYSCSS=422 XCOLORRANGE=LIMITED", " Ixyz");
    WriteFile(Path("in.y4m"), stream);

    ASSERT_EQ(Kestrova({"--pass1", "2000", Path("in.y4m"), Path("out.y4m")}).status, 0);
    EXPECT_TRUE(ReadFile(Path("out.y4m")) == stream);
    const Result quiet =
        Kestrova({"--quiet", "--pass1", "2000", "-", "-"}, Path("in.y4m"), Path("piped.y4m"));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_TRUE(ReadFile(Path("piped.y4m")) == stream);
}

TEST_F(Cli, CombedStreamGivesTheFramesOfTheHostLevelFilter) {
    const std::vector<Image> images = WovenFrames(4);
    WriteFile(Path("in.y4m"), Y4m(images));
    const Result result = Kestrova({"--progress", "--pass1", "30", "--pass2", "0", "--w", "-1",
                                    Path("in.y4m"), Path("out.y4m")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("kestrova: frame 1 of 4, "));
    EXPECT_THAT(result.err, HasSubstr("kestrova: 4 frames of 96x48 in "));
    EXPECT_THAT(result.err, HasSubstr("% of macropixels changed"));

    testing_support::LoadedModule module;
    const PClip clip = module.Kestrova(testing_support::MakeClip(images),
                                       {{"pass1", 30}, {"pass2", 0}, {"w", -1}});
    const std::vector<Image> out = ReadY4m(Path("out.y4m"), 96);
    ASSERT_EQ(out.size(), images.size());
    for (int n = 0; n < 4; ++n) {
        const Image expected = testing_support::ReadFrame(*clip->GetFrame(n, &module.env), 96);
        EXPECT_EQ(out[size_t(n)].bytes, expected.bytes) << "frame " << n;
        EXPECT_NE(out[size_t(n)].bytes, images[size_t(n)].bytes) << "frame " << n;
    }
}

TEST_F(Cli, BadInputIsRefusedWithoutOutput) {
    const std::string frame(64 * 2 * 10, '\x80');
    const std::string good = "YUV4MPEG2 W64 H10 F25:1 C422\n";
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"hello\n", "the input is not a YUV4MPEG2 stream"},
        {"", "the input is not a YUV4MPEG2 stream"},
        {"YUV4MPEG2 H10 C422\n", "the YUV4MPEG2 header has no width (W)"},
        {"YUV4MPEG2 W64 C422\n", "the YUV4MPEG2 header has no height (H)"},
        {"YUV4MPEG2 W0 H10 C422\n", "the width 0 is not positive"},
        {"YUV4MPEG2 W-64 H10 C422\n", "the width -64 is not positive"},
        {"YUV4MPEG2 W64 H0 C422\n", "the height 0 is not positive"},
        {"YUV4MPEG2 W6x4 H10 C422\n", "the YUV4MPEG2 header's width \"W6x4\" is not a number"},
        {"YUV4MPEG2 W64 H \n", "the YUV4MPEG2 header's height \"H\" is not a number"},
        {"YUV4MPEG2 W63 H10 C422\n", "the width 63 is odd; 4:2:2 needs an even width"},
        {"YUV4MPEG2 W65538 H10 C422\n", "the width 65538 is larger than 65536"},
        {"YUV4MPEG2 W64 H32769 C422\n", "the height 32769 is larger than 32768"},
        {"YUV4MPEG2 W65536 H10000 C422\n", "a frame of 65536 x 10000 is larger than 1 GiB"},
        {"YUV4MPEG2 W64 H10 F25:1\n" + frame,
         "the stream is 4:2:0 (its header has no C parameter); kestrova needs 4:2:2: convert "
         "with ffmpeg -pix_fmt yuv422p"},
        {"YUV4MPEG2 W64 H10 C420jpeg\n",
         "the stream's chroma format is C420jpeg; kestrova needs 8-bit 4:2:2 (C422): convert "
         "with ffmpeg -pix_fmt yuv422p"},
        {"YUV4MPEG2 W64 H10 C422p10\n",
         "the stream's chroma format is C422p10; kestrova needs 8-bit 4:2:2 (C422): convert "
         "with ffmpeg -pix_fmt yuv422p"},
        {good + "FRAME\n" + frame + frame, "frame 1 does not start with a FRAME line"},
        {good + "FRAME\n" + frame.substr(0, 100),
         "the stream ends inside frame 0: 100 of 1280 bytes arrived"},
        {good + "FRAME\n" + frame + "FRAME\n",
         "the stream ends inside frame 1: 0 of 1280 bytes arrived"},
    };
    for (const Case& c : cases) {
        WriteFile(Path("in.y4m"), c.input);
        WriteFile(Path("kept.y4m"), "an earlier result");
        for (const char* output : {"out.y4m", "kept.y4m"}) {
            const Result result = Kestrova({Path("in.y4m"), Path(output)});
            EXPECT_EQ(result.status, 2) << c.message;
            EXPECT_EQ(result.err, "kestrova: " + c.message + "\n");
        }
        EXPECT_EQ(Files(), (std::vector<std::string>{"in.y4m", "kept.y4m"})) << c.message;
        EXPECT_EQ(ReadFile(Path("kept.y4m")), "an earlier result");
    }
}

TEST_F(Cli, RefusesUsageErrorsAndTheInputAsOutput) {
    WriteFile(Path("in.y4m"), Y4m(WovenFrames(1)));
    fs::create_symlink("in.y4m", Path("link.y4m"));
    fs::create_hard_link(Path("in.y4m"), Path("hard.y4m"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--pass1", "4x", "in.y4m", "out.y4m"}, "--pass1 needs an integer, not \"4x\""},
        {{"--w", "", "in.y4m", "out.y4m"}, "--w needs an integer, not \"\""},
        {{"--speed", "in.y4m", "out.y4m"}, "unknown option --speed"},
        {{"in.y4m"}, "expected INPUT and OUTPUT"},
        {{"in.y4m", "in.y4m"}, "OUTPUT \"in.y4m\" is the same file as INPUT"},
        {{"in.y4m", "./in.y4m"}, "OUTPUT \"./in.y4m\" is the same file as INPUT"},
        {{"in.y4m", "link.y4m"}, "OUTPUT \"link.y4m\" is the same file as INPUT"},
        {{"link.y4m", "hard.y4m"}, "OUTPUT \"hard.y4m\" is the same file as INPUT"},
        {{"--preview", "in.y4m", "in.y4m"}, "--preview \"in.y4m\" is the same file as INPUT"},
        {{"--preview", "./link.y4m", "hard.y4m"},
         "--preview \"./link.y4m\" is the same file as INPUT"},
        {{"-", "hard.y4m"}, "OUTPUT \"hard.y4m\" is the same file as INPUT"},
        {{"link.y4m", "-"}, "standard output is the same file as INPUT"},
        {{"missing.y4m", "out.y4m"}, "cannot open \"missing.y4m\": No such file or directory"},
        {{"--preview", "p.png", "--frame", "1", "in.y4m"},
         "--frame 1 is past the end of the stream, which has 1 frames"},
    };
    const std::string before = ReadFile(Path("in.y4m"));
    for (const Case& c : cases) {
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
        EXPECT_EQ(Files(), (std::vector<std::string>{"hard.y4m", "in.y4m", "link.y4m"}))
            << c.message;
    }
}

// A descriptor the command opens must never take the place of a closed
// standard one, or text meant for it lands in that file.
TEST_F(Cli, ClosedStandardDescriptorsStayOutOfTheOutput) {
    WriteFile(Path("in.y4m"), Y4m(WovenFrames(3)));
    ASSERT_EQ(Kestrova({Path("in.y4m"), Path("expected.y4m")}).status, 0);
    const std::string cli = std::string("'") + KESTROVA_CLI_PATH + "'";
    for (const std::string& command :
         {cli + " --progress - out.y4m < in.y4m 2>&-", cli + " --progress in.y4m out.y4m <&- 2>&-",
          cli + " in.y4m out.y4m >&- 2>&-"}) {
        const Result result = Shell(command);
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_TRUE(ReadFile(Path("out.y4m")) == ReadFile(Path("expected.y4m"))) << command;
        fs::remove(Path("out.y4m"));
    }
}

TEST_F(Cli, PrintsHostErrorsAsTheyStand) {
    WriteFile(Path("in.y4m"), Y4m(WovenFrames(1)));
    const Result result =
        Kestrova({"--plugin", KESTROVA_NO_ENTRY_MODULE_PATH, Path("in.y4m"), Path("out.y4m")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("plugin \"") + KESTROVA_NO_ENTRY_MODULE_PATH +
                              "\" has no entry point _AvisynthPluginInit@4\n");
    EXPECT_EQ(Files(), std::vector<std::string>{"in.y4m"});
}

TEST_F(Cli, HelpListsEveryOptionWithItsDefault) {
    const Result result = Kestrova({"--help"}, "/dev/null", Path("help.txt"));
    EXPECT_EQ(result.status, 0);
    const std::string help = ReadFile(Path("help.txt"));
    for (const char* expected :
         {"--pass1 N", "(default 48)", "--pass2 N", "(default 34)", "--w N", "(default 4)",
          "--checkmode", "(default off)", "--plugin PATH", "--quiet", "--progress", "--preview",
          "--frame N", "(default 0, the first)", "--sample FILE", "--help", "--version"})
        EXPECT_THAT(help, HasSubstr(expected));
    EXPECT_EQ(Kestrova({"--version"}, "/dev/null", Path("version.txt")).status, 0);
    EXPECT_THAT(ReadFile(Path("version.txt")), testing::StartsWith("kestrova "));
}

TEST_F(Cli, InterruptedRunLeavesNoFile) {
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(feed[0], 0);
        close(feed[1]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(KESTROVA_CLI_PATH, KESTROVA_CLI_PATH, "-", Path("out.y4m").c_str(), nullptr);
        _exit(127);
    }
    close(feed[0]);
    const std::string stream = Y4m(WovenFrames(2));
    ASSERT_EQ(write(feed[1], stream.data(), stream.size()), ssize_t(stream.size()));

    // Wait until the output is being written, then stop the run mid-stream.
    bool writing = false;
    for (int i = 0; i < 500 && !writing; ++i) {
        for (const std::string& name : Files())
            writing |= name.find(".kestrova-") != std::string::npos;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(writing);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(feed[1]);
    EXPECT_EQ(StatusOf(status), 128 + SIGTERM);
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(Cli, ClosedPipeDownstreamEndsQuietly) {
    std::vector<Image> images(20, testing_support::RandomImage(320, 240, 1));
    WriteFile(Path("in.y4m"), Y4m(images));
    const Result result = Shell(std::string("'") + KESTROVA_CLI_PATH +
                                "' in.y4m - 2>err.txt | head -c 100 >/dev/null");
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(ReadFile(Path("err.txt")), "");
}

// Width, height, rate and frame count as ffprobe reads them.
std::string Probe(const fs::path& file) {
    return "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
           "stream=width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
           file.string() + "'";
}

TEST_F(Cli, FiltersFfmpegOutputInAPipe) {
    const std::string generate =
        "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=60000/1001:duration=1 "
        "-vf tinterlace=interleave_top,format=yuv422p -f yuv4mpegpipe -";
    ASSERT_EQ(Shell(generate + " > source.y4m").status, 0);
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
    EXPECT_THAT(result.err, testing::MatchesRegex(".*; [0-9]\\.[0-9]+% of macropixels changed\n"));
    EXPECT_THAT(result.err, testing::Not(HasSubstr("; 0.00%")));
}

TEST_F(Cli, PreviewIsAPngThreeFramesWide) {
    WriteFile(Path("in.y4m"), Y4m(WovenFrames(3)));
    const Result result = Kestrova({"--preview", Path("p.png"), "--frame", "2", Path("in.y4m")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.y4m", "p.png"}));
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, Path("p.png").c_str())) << image.message;
    EXPECT_EQ(image.width, 3u * 96);
    EXPECT_EQ(image.height, 48u);
    png_image_free(&image);
}

}  // namespace

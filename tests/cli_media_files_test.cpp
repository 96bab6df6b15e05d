// The kestrova command on media files, where a property is best seen on the
// process: the media module it loads (or not), and the memory a run holds.
// The streams' contents are checked with ffprobe in cli_media_test.sh and
// media_files_test.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/frames.h"
#include "tests/support/y4m_files.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing_support::Cli;
using testing_support::ReadFile;
using testing_support::Result;
using testing_support::WriteFile;
using testing_support::Y4mStream;

// Whether the command under test reads and writes media files.
constexpr bool kMediaBuilt = KESTROVA_MEDIA_BUILT;

std::string WovenStream(int frames) {
    std::vector<testing_support::Image> images;
    for (int n = 0; n < frames; ++n)
        images.push_back(testing_support::WovenImage(96, 48, n));
    return Y4mStream(images);
}

// A YUV4MPEG2 run never loads the media module, nor so FFmpeg's libraries:
// waiting for its second frame (its first filtered and written), it has
// neither mapped. A run writing a media file has both, waiting to open its
// FIFO.
TEST_F(Cli, OnlyMediaRunsLoadTheMediaModule) {
    if (!kMediaBuilt) GTEST_SKIP() << "this kestrova reads YUV4MPEG2 alone";
    WriteFile(Path("in.y4m"), WovenStream(3));
    const std::string cli = std::string("'") + KESTROVA_CLI_PATH + "'";
    const std::string mapped =
        "grep -oE 'libavcodec\\.so|kestrova_media\\.so' /proc/$pid/maps "
        "| sort -u | tr '\\n' ' '";
    // The header and the first frame: 96 x 48 of 4:2:0 after a line of FRAME.
    const std::string first = "$(( $(head -n 1 in.y4m | wc -c) + 6 + 96 * 48 * 3 / 2 ))";
    const Result y4m = Shell(
        "mkfifo in.fifo; " + cli + " --quiet -t 1 in.fifo out.y4m & pid=$!; exec 3> in.fifo; " +
        "head -c " + first + " in.y4m >&3; for i in $(seq 500); do " +
        "[ $(cat .kestrova-* 2>/dev/null | wc -c) -ge " + first + " ] && break; sleep 0.01; " +
        "done; echo -n \"$(" + mapped + ")\" > y4m.txt; tail -c +$((" + first +
        " + 1)) in.y4m >&3; exec 3>&-; wait $pid; cmp out.y4m <(" + cli +
        " --quiet -t 1 in.y4m -)");
    EXPECT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_EQ(ReadFile(Path("y4m.txt")), "");
    const Result media =
        Shell("mkfifo out.mkv; " + cli + " --quiet --codec ffv1 in.y4m out.mkv & pid=$!; " +
              "for i in $(seq 500); do grep -q 'libavcodec\\.so' /proc/$pid/maps && break; " +
              "sleep 0.01; done; " + mapped + " > media.txt; timeout 20 cat out.mkv > /dev/null; " +
              "wait $pid");
    EXPECT_EQ(media.status, 0) << media.err;
    EXPECT_EQ(ReadFile(Path("media.txt")), "kestrova_media.so libavcodec.so ");
}

// A media module that is missing, is no library, or is another build's
// (no entry point at this interface's version) fails a run that needs it
// with one line naming it, status 1, and nothing written; YUV4MPEG2 runs
// go on without it.
TEST_F(Cli, MissingOrBrokenMediaModuleFailsMediaRunsAlone) {
    if (!kMediaBuilt) GTEST_SKIP() << "this kestrova reads YUV4MPEG2 alone";
    fs::create_directory(Path("bin"));
    fs::copy_file(KESTROVA_CLI_PATH, Path("bin/kestrova"));
    WriteFile(Path("in.y4m"), WovenStream(2));
    WriteFile(Path("in.mkv"), "not a YUV4MPEG2 stream\n");
    const std::string module = Path("bin/kestrova_media.so").string();
    struct Case {
        const char* what;
        std::string file;  // copied to the module's place; empty: none
        std::string message;
    };
    const Case cases[] = {
        {"missing", "",
         "cannot find the media module, which reads and writes media files: looked for " + module +
             " and "},
        {"not a library", Path("in.mkv").string(),
         "cannot load the media module \"" + module + "\": "},
        {"another build's", KESTROVA_NO_ENTRY_MODULE_PATH,
         "the media module \"" + module +
             "\" has no entry point kestrova_media_files@KESTROVA_MEDIA_4"},
    };
    for (const Case& c : cases) {
        fs::remove(module);
        if (!c.file.empty()) fs::copy_file(c.file, module);
        for (const std::vector<std::string>& files :
             {std::vector<std::string>{"in.mkv", "out.y4m"}, {"in.y4m", "out.mkv"}}) {
            const Result run = Run({Path("bin/kestrova").string(), "--quiet",
                                    Path(files[0]).string(), Path(files[1]).string()});
            EXPECT_EQ(run.status, 1) << c.what << ", " << files[0];
            EXPECT_THAT(run.err, MatchesRegex("kestrova: [^\n]*\n")) << c.what << ", " << files[0];
            EXPECT_THAT(run.err, HasSubstr(c.message)) << c.what << ", " << files[0];
            EXPECT_FALSE(fs::exists(Path(files[1]))) << c.what << ", " << files[0];
        }
        const Result y4m = Run({Path("bin/kestrova").string(), "--quiet", Path("in.y4m").string(),
                                Path("out.y4m").string()});
        EXPECT_EQ(y4m.status, 0) << c.what << ": " << y4m.err;
        fs::remove(Path("out.y4m"));
        // --version still answers, and says why there are no media files.
        const Result version =
            Run({Path("bin/kestrova").string(), "--version"}, "/dev/null", Path("version.txt"));
        EXPECT_EQ(version.status, 0) << c.what << ": " << version.err;
        EXPECT_THAT(ReadFile(Path("version.txt")), HasSubstr("\nmedia files: none: " + c.message))
            << c.what;
    }
}

// --codec help and --pix-fmt help list the names the options take, a line
// each with what it is, and need no INPUT or OUTPUT: libavcodec's video
// encoders, and the formats the filter takes as they are (none it would
// have to convert).
TEST_F(Cli, HelpAsAValueListsTheNamesAnOptionTakes) {
    const Result encoders = Kestrova({"--codec", "help"}, "/dev/null", Path("encoders.txt"));
    const Result formats = Kestrova({"--pix-fmt=help"}, "/dev/null", Path("formats.txt"));
    if (!kMediaBuilt) {
        for (const Result& listing : {encoders, formats}) {
            EXPECT_EQ(listing.status, 2);
            EXPECT_THAT(listing.err, HasSubstr("built without FFmpeg's libraries"));
        }
        return;
    }
    EXPECT_EQ(encoders.status, 0) << encoders.err;
    const std::string encoder_lines = ReadFile(Path("encoders.txt"));
    EXPECT_THAT(encoder_lines, MatchesRegex("([a-z0-9_-]+ +[^\n]+\n)+"));
    EXPECT_THAT(encoder_lines, HasSubstr("\nffv1 "));
    EXPECT_THAT(encoder_lines, HasSubstr("\nlibx264 "));
    EXPECT_THAT(encoder_lines, testing::Not(HasSubstr("\naac ")));   // audio
    EXPECT_THAT(encoder_lines, testing::Not(HasSubstr("\nh264 ")));  // a decoder's name alone
    EXPECT_EQ(formats.status, 0) << formats.err;
    const std::string format_lines = ReadFile(Path("formats.txt"));
    std::string names;
    for (size_t at = 0; at < format_lines.size(); at = format_lines.find('\n', at) + 1)
        names += format_lines.substr(at, format_lines.find(' ', at) - at) + " ";
    EXPECT_EQ(names,
              "uyvy422 yuv411p yuv420p yuv420p10le yuv420p12le yuv420p14le yuv420p16le "
              "yuv420p9le yuv422p yuv422p10le yuv422p12le yuv422p14le yuv422p16le yuv422p9le "
              "yuvj420p yuvj422p yuyv422 ");
    EXPECT_THAT(format_lines, HasSubstr("\nyuv422p10le  10-bit 4:2:2\n"));
    EXPECT_THAT(format_lines, HasSubstr("\nyuyv422      8-bit 4:2:2, packed\n"));
}

// Audio that goes on long after the video's last frame is written out as it
// is read, never gathered first: the peak memory of a run whose audio
// outlasts its second of video by five minutes (58 MB of PCM) is that of one
// whose audio stops with it, and every packet is in the file.
TEST_F(Cli, AudioOutlastingTheVideoIsNotHeldInMemory) {
    if (!kMediaBuilt) GTEST_SKIP() << "this kestrova reads YUV4MPEG2 alone";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
#endif
#if defined(__SANITIZE_THREAD__)
    // Its own memory grows with the packets handed between threads: about
    // 22 MiB more for the long audio at 4 threads, against 2 MiB without it.
    GTEST_SKIP() << "ThreadSanitizer's memory grows with the audio passed between threads";
#endif
    long peak_kib[2] = {};
    int i = 0;
    for (const char* seconds : {"1", "300"}) {
        const std::string name = std::string("audio-") + seconds;
        ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -f lavfi -i "
                        "testsrc2=size=64x48:rate=25,trim=duration=1 -f lavfi -i "
                        "sine=sample_rate=48000:duration=" +
                        std::string(seconds) + " -ac 2 -c:v ffv1 -c:a pcm_s16le " + name + ".mkv")
                      .status,
                  0);
        const Result run = Kestrova({"--quiet", "--codec", "ffv1", Path(name + ".mkv").string(),
                                     Path(name + "-out.mkv").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        peak_kib[i++] = run.max_rss_kib;
        const auto packets = [&](const std::string& file) {
            EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i " + file +
                            ".mkv -map 0:a -c copy -f framemd5 - | grep -v '^#' > " + file + ".md5")
                          .status,
                      0);
            return ReadFile(Path(file + ".md5"));
        };
        EXPECT_EQ(packets(name), packets(name + "-out")) << seconds << " s of audio";
    }
    EXPECT_LT(peak_kib[1] - peak_kib[0], 16 * 1024)
        << "peak " << peak_kib[0] << " KiB with 1 s of audio, " << peak_kib[1] << " KiB with 300 s";
}

}  // namespace

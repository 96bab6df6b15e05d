// The kestrova command on media files, where a property is best measured on
// the process: the memory a run holds. The streams' contents are checked
// with ffprobe in cli_media_test.sh and media_files_test.sh.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/command.h"

namespace {

using testing_support::Cli;
using testing_support::ReadFile;
using testing_support::Result;

// Whether the command under test reads and writes media files.
constexpr bool kMediaBuilt = KESTROVA_MEDIA_BUILT;

// Audio that goes on long after the video's last frame is written out as it
// is read, never gathered first: the peak memory of a run whose audio
// outlasts its second of video by five minutes (58 MB of PCM) is that of one
// whose audio stops with it, and every packet is in the file.
TEST_F(Cli, AudioOutlastingTheVideoIsNotHeldInMemory) {
    if (!kMediaBuilt) GTEST_SKIP() << "this kestrova reads YUV4MPEG2 alone";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine";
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

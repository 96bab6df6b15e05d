// 4:2:0 streams through the command: widened by repeating chroma rows for the
// filter and narrowed back, so that what is not selected comes back exactly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "convert/frames.h"
#include "tests/support/command.h"
#include "tests/support/frames.h"
#include "tests/support/y4m_files.h"
#include "tests/support/y4m_frames.h"
#include "y4m/y4m.h"

namespace {

using testing::HasSubstr;
using testing_support::Cli;
using testing_support::Image;
using testing_support::ReadFile;
using testing_support::Result;
using testing_support::WriteFile;

constexpr int kWidth = 96;

// The planar 4:2:0 bytes of a woven picture: its luma, and chroma that
// moves with the block (rows of the later field later), so that the comb
// shows in chroma too.
std::string Planar420(int height, int frame_number, uint32_t seed) {
    const Image image = testing_support::WovenImage(kWidth, height, frame_number);
    const convert::PlanarFormat format{kWidth, height, convert::Chroma::k420PerField};
    std::string planes(format.frame_bytes(), '\0');
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < kWidth; ++x)
            planes[size_t(y * kWidth + x)] = char(image.row(y)[2 * x]);
    const size_t chroma = size_t(kWidth / 2) * size_t(format.chroma_height());
    for (size_t i = 0; i < 2 * chroma; ++i)
        planes[size_t(kWidth * height) + i] = char(96 + random() % 64);
    return planes;
}

// A 4:2:0 stream of `frames` woven frames; `header` holds the tags after W
// and H ("F25:1 It C420jpeg", say), `frame_line` each FRAME line.
std::string Stream420(int height, int frames, const std::string& header,
                      const std::string& frame_line = "FRAME") {
    std::string stream = "YUV4MPEG2 W" + std::to_string(kWidth) + " H" + std::to_string(height) +
                         " " + header + "\n";
    for (int n = 0; n < frames; ++n)
        stream += frame_line + "\n" + Planar420(height, n, uint32_t(n));
    return stream;
}

// The 4:2:2 stream of the same frames, widened as the command widens them.
std::string Widened(const std::string& stream420, int height, convert::Chroma chroma, int frames) {
    const convert::PlanarFormat from{kWidth, height, chroma};
    const convert::PlanarFormat to{kWidth, height, convert::Chroma::k422};
    const convert::ConvertKernels kernels = convert::ConvertKernelsFor(kestrova::CpuLevel::kPlain);
    std::string header = stream420.substr(0, stream420.find('\n'));
    header = header.substr(0, header.find(" C420")) + " C422";
    std::string stream = header + "\n";
    size_t at = stream420.find('\n') + 1;
    std::vector<uint8_t> yuy2(size_t(2 * kWidth * height));
    std::string planes(to.frame_bytes(), '\0');
    for (int n = 0; n < frames; ++n) {
        at = stream420.find('\n', at) + 1;
        std::string frame = stream420.substr(at, from.frame_bytes());
        at += from.frame_bytes();
        convert::PackFrame(
            kernels, from,
            convert::ContiguousPlanes(reinterpret_cast<uint8_t*>(frame.data()), from), yuy2.data(),
            2 * kWidth);
        convert::UnpackFrame(
            kernels, to, yuy2.data(), 2 * kWidth,
            convert::ContiguousPlanes(reinterpret_cast<uint8_t*>(planes.data()), to));
        stream += "FRAME\n" + planes;
    }
    return stream;
}

// Each frame's luma plane of a stream of `frame_bytes` frames.
std::vector<std::string> LumaPlanes(const std::string& stream, int height, size_t frame_bytes) {
    std::vector<std::string> planes;
    for (size_t at = stream.find('\n') + 1; at < stream.size(); at += frame_bytes)
        planes.push_back(stream.substr(stream.find('\n', at) + 1, size_t(kWidth * height)));
    return planes;
}

// Nothing selected: every byte comes back as it was, by field and by frame,
// heights that are and are not multiples of 4, whatever the C tag.
TEST_F(Cli, Unselected420StreamComesBackByteForByte) {
    for (const char* header :
         {"F25:1 It C420jpeg", "F25:1 Ib C420mpeg2", "F25:1 Ip C420paldv", "F25:1 C420", "F25:1"}) {
        for (const int height : {48, 50, 51, 9}) {
            const std::string stream = Stream420(height, 3, header);
            WriteFile(Path("in.y4m"), stream);
            const Result result =
                Kestrova({"-y", "--quiet", "--pass1", "2000", Path("in.y4m"), Path("out.y4m")});
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_TRUE(ReadFile(Path("out.y4m")) == stream) << header << ", height " << height;
        }
    }
}

// Where the filter repairs, the luma is what 4:2:2 input widened the same way
// gives; the header decides the widening (in an Im stream, each frame's I
// parameter), and --chroma-fields and --chroma-frame override it. The
// changed count is the same too.
TEST_F(Cli, Selected420LumaIsThatOfTheWidened422Run) {
    const int height = 50, frames = 4;
    const size_t frame422 = size_t(2 * kWidth * height) + 6;
    struct Case {
        const char* header;
        std::vector<std::string> options;
        convert::Chroma widened;
        std::string frame_line = "FRAME";
    };
    for (const Case& c :
         {Case{"F25:1 It C420jpeg", {}, convert::Chroma::k420PerField},
          Case{"F25:1 Ip C420jpeg", {}, convert::Chroma::k420PerFrame},
          Case{"F25:1 Ip C420jpeg", {"--chroma-fields"}, convert::Chroma::k420PerField},
          Case{"F25:1 It C420jpeg", {"--chroma-frame"}, convert::Chroma::k420PerFrame},
          Case{"F25:1 Im C420jpeg", {}, convert::Chroma::k420PerFrame, "FRAME Itpp"},
          Case{"F25:1 Im C420jpeg", {}, convert::Chroma::k420PerField, "FRAME Itii"}}) {
        const size_t frame420 =
            convert::PlanarFormat{kWidth, height, convert::Chroma::k420PerField}.frame_bytes() +
            c.frame_line.size() + 1;
        const std::string stream = Stream420(height, frames, c.header, c.frame_line);
        WriteFile(Path("in.y4m"), stream);
        WriteFile(Path("in422.y4m"), Widened(stream, height, c.widened, frames));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-y", "--pass1", "30", Path("in.y4m"), Path("out.y4m")});
        const Result result = Kestrova(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const Result widened =
            Kestrova({"-y", "--pass1", "30", Path("in422.y4m"), Path("out422.y4m")});
        ASSERT_EQ(widened.status, 0) << widened.err;

        const std::string out = ReadFile(Path("out.y4m"));
        EXPECT_EQ(out.substr(0, out.find('\n')), stream.substr(0, stream.find('\n')));
        EXPECT_TRUE(LumaPlanes(out, height, frame420) ==
                    LumaPlanes(ReadFile(Path("out422.y4m")), height, frame422))
            << c.header;
        EXPECT_TRUE(LumaPlanes(out, height, frame420) != LumaPlanes(stream, height, frame420));
        const auto share = [](const std::string& err) { return err.substr(err.find("); ")); };
        EXPECT_EQ(share(result.err), share(widened.err)) << c.header;
    }
}

// In a stream of mixed frames, each frame's I parameter says how its chroma
// is sited: numbered chroma rows show which row each luma row takes.
TEST(Y4m420, EachFrameOfAMixedStreamSaysHowItsChromaIsSited) {
    const int height = 8;
    const convert::PlanarFormat format{kWidth, height, convert::Chroma::k420PerField};
    std::string planes(format.frame_bytes(), '\0');
    for (int c = 0; c < format.chroma_height(); ++c)
        for (int x = 0; x < kWidth / 2; ++x)
            planes[size_t(kWidth * height + c * kWidth / 2 + x)] = char(c);
    std::string stream = "YUV4MPEG2 W96 H8 F25:1 Im C420mpeg2\n";
    for (const char* line : {"FRAME Itii", "FRAME Itpp", "FRAME", "FRAME I1p?"})
        stream += std::string(line) + "\n" + planes;
    size_t at = 0;
    y4m::Reader reader([&](uint8_t* out, size_t count, uint8_t*, size_t) {
        const size_t taken = std::min(count, stream.size() - at);
        std::memcpy(out, stream.data() + at, taken);
        at += taken;
        return taken;
    });
    const std::vector<int> by_field = {0, 1, 0, 1, 2, 3, 2, 3};
    const std::vector<int> by_frame = {0, 0, 1, 1, 2, 2, 3, 3};
    y4m::FrameBytes bytes;
    for (const auto& expected : {by_field, by_frame, by_field, by_frame}) {
        std::string line;
        const PVideoFrame frame = testing_support::ReadYuy2Frame(reader, line, bytes);
        ASSERT_TRUE(frame);
        std::vector<int> rows;
        for (int y = 0; y < height; ++y)
            rows.push_back(frame->GetReadPtr()[y * frame->GetPitch() + 1]);
        EXPECT_EQ(rows, expected) << line;
    }
}

// A 4:1:1 stream (C411) is filtered with each chroma sample serving both of
// its macropixels and narrowed back to the rounded mean of the two copies:
// the result is the 4:2:2 run's on the widened stream, narrowed so, and a
// stream with nothing selected comes back byte for byte. The width leaves
// one chroma sample for the last macropixel alone.
TEST_F(Cli, Stream411IsThe422RunOnItsWidenedFramesNarrowed) {
    const int width = 98, height = 40, frames = 3;
    const convert::PlanarFormat f411{width, height, convert::Chroma::k411};
    const convert::PlanarFormat f422{width, height, convert::Chroma::k422};
    const size_t luma = size_t(width * height);
    const int samples = f411.chroma_width(), pairs = width / 2;
    std::string in411 = "YUV4MPEG2 W98 H40 F25:1 It C411\n";
    std::string in422 = "YUV4MPEG2 W98 H40 F25:1 It C422\n";
    std::mt19937 random(11);
    for (int n = 0; n < frames; ++n) {
        const Image image = testing_support::WovenImage(width, height, n);
        std::string planes411(f411.frame_bytes(), '\0'), planes422(f422.frame_bytes(), '\0');
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                planes411[size_t(y * width + x)] = planes422[size_t(y * width + x)] =
                    char(image.row(y)[2 * x]);
        for (int plane = 0; plane < 2; ++plane)
            for (int y = 0; y < height; ++y)
                for (int k = 0; k < samples; ++k) {
                    const char value = char(64 + random() % 128);
                    planes411[luma + size_t(plane * samples * height + y * samples + k)] = value;
                    for (const int m : {2 * k, 2 * k + 1})
                        if (m < pairs)
                            planes422[luma + size_t(plane * pairs * height + y * pairs + m)] =
                                value;
                }
        in411 += "FRAME\n" + planes411;
        in422 += "FRAME\n" + planes422;
    }
    WriteFile(Path("in411.y4m"), in411);
    WriteFile(Path("in422.y4m"), in422);
    ASSERT_EQ(Kestrova({"--quiet", "--pass1", "2000", Path("in411.y4m"), Path("still.y4m")}).status,
              0);
    EXPECT_TRUE(ReadFile(Path("still.y4m")) == in411);
    const Result result = Kestrova({"--pass1", "30", Path("in411.y4m"), Path("out411.y4m")});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(Kestrova({"--quiet", "--pass1", "30", Path("in422.y4m"), Path("out422.y4m")}).status,
              0);

    // The 4:2:2 result narrowed: luma as it is, each chroma pair's rounded mean.
    const std::string out422 = ReadFile(Path("out422.y4m"));
    std::string expected = in411.substr(0, in411.find('\n') + 1);
    for (size_t at = out422.find('\n') + 1; at < out422.size();) {
        at = out422.find('\n', at) + 1;
        const std::string planes = out422.substr(at, f422.frame_bytes());
        at += f422.frame_bytes();
        std::string narrowed = planes.substr(0, luma);
        for (int plane = 0; plane < 2; ++plane)
            for (int y = 0; y < height; ++y)
                for (int k = 0; k < samples; ++k) {
                    const auto copy = [&](int m) {
                        return int(
                            uint8_t(planes[luma + size_t(plane * pairs * height + y * pairs + m)]));
                    };
                    narrowed += char(2 * k + 1 < pairs ? (copy(2 * k) + copy(2 * k + 1) + 1) / 2
                                                       : copy(2 * k));
                }
        expected += "FRAME\n" + narrowed;
    }
    EXPECT_TRUE(ReadFile(Path("out411.y4m")) == expected);
    EXPECT_TRUE(expected != in411);
    EXPECT_THAT(result.err, testing::Not(HasSubstr("; 0.00% of macropixels")));
}

// ffmpeg makes a 4:2:0 interlaced stream, the command filters it, and ffmpeg
// reads the result as the same kind of stream.
TEST_F(Cli, FiltersFfmpeg420OutputThatFfmpegReads) {
    const std::string generate =
        "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=60000/1001:duration=0.5 "
        "-vf tinterlace=interleave_top,format=yuv420p -f yuv4mpegpipe -";
    ASSERT_EQ(Shell(generate + " > in.y4m").status, 0);
    EXPECT_THAT(ReadFile(Path("in.y4m")).substr(0, 60), HasSubstr(" C420"));
    const Result filtered = Shell(generate + " | '" + KESTROVA_CLI_PATH +
                                  "' - out.y4m 2> err.txt && ffprobe -v error -show_entries "
                                  "stream=width,height,pix_fmt -of csv=p=0 out.y4m > probe.txt");
    ASSERT_EQ(filtered.status, 0) << ReadFile(Path("err.txt"));
    EXPECT_EQ(ReadFile(Path("probe.txt")), "320,240,yuv420p\n");
    EXPECT_THAT(ReadFile(Path("err.txt")), testing::Not(HasSubstr("; 0.00% of macropixels")));
}

}  // namespace

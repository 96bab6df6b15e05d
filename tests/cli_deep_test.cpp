// Video of more than 8 bits through the command: YUV4MPEG2 of 10, 12 and 16
// bits read and written at its depth, each frame selected by its top eight
// bits and repaired at full depth, every other sample as it came.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/kestrova_core.h"
#include "tests/support/command.h"
#include "tests/support/maps.h"
#include "tests/support/planar_frames.h"

namespace {

using convert::Chroma;
using convert::PlanarFormat;
using testing_support::Cli;
using testing_support::PlanarImage;
using testing_support::ReadFile;
using testing_support::Result;
using testing_support::WriteFile;

struct DeepCase {
    const char* tag;  // the header's C tag
    Chroma chroma;
    int depth;
};

class CliDeep : public Cli {
  protected:
    // A woven stream of `frames` frames in `format`, its header's tags after
    // W and H `tags`.
    std::string Stream(const PlanarFormat& format, const std::string& tags, int frames,
                       std::vector<PlanarImage>& images) {
        std::mt19937 random(uint32_t(format.depth * 10 + int(format.chroma)));
        std::string stream = "YUV4MPEG2 W" + std::to_string(format.width) + " H" +
                             std::to_string(format.height) + " " + tags + "\n";
        for (int n = 0; n < frames; ++n) {
            images.push_back(testing_support::WovenPlanar(format, random, n));
            const std::vector<uint8_t> bytes = images.back().Contiguous();
            stream += "FRAME\n" + std::string(bytes.begin(), bytes.end());
        }
        return stream;
    }
};

// Each frame of the command's output is what the frame must give by its own
// samples and the marks its top eight bits make, repaired or painted.
TEST_F(CliDeep, FramesSelectByTheirTopBitsAndAreRepairedAtFullDepth) {
    for (const DeepCase c :
         {DeepCase{"C422p10", Chroma::k422, 10}, DeepCase{"C422p12", Chroma::k422, 12},
          DeepCase{"C422p16", Chroma::k422, 16}, DeepCase{"C420p10", Chroma::k420PerField, 10}}) {
        SCOPED_TRACE(c.tag);
        const PlanarFormat format{96, 48, c.chroma, c.depth};
        std::vector<PlanarImage> images;
        WriteFile(Path("in.y4m"), Stream(format, std::string("F25:1 It A1:1 ") + c.tag, 4, images));
        for (const bool checkmode : {false, true}) {
            for (const char* threads : {"1", "3"}) {
                std::vector<std::string> args = {"--quiet", "-y", "-t",           threads,
                                                 "--pass1", "30", Path("in.y4m"), Path("out.y4m")};
                if (checkmode) args.insert(args.begin(), "--checkmode");
                const Result result = Kestrova(args);
                ASSERT_EQ(result.status, 0) << result.err;
                const std::string out = ReadFile(Path("out.y4m"));
                const std::string header = out.substr(0, out.find('\n') + 1);
                EXPECT_EQ(header, ReadFile(Path("in.y4m")).substr(0, header.size()));
                ASSERT_EQ(out.size(), header.size() + images.size() * (6 + format.frame_bytes()));
                int64_t selected = 0;
                for (size_t n = 0; n < images.size(); ++n) {
                    SCOPED_TRACE(testing::Message() << "frame " << n << ", checkmode " << checkmode
                                                    << ", " << threads << " threads");
                    kestrova::FilterParams params;
                    params.pass1 = 30;
                    params.checkmode = checkmode;
                    const testing_support::Image top = testing_support::Packed(images[n]);
                    kestrova::KestrovaCore core(top.width, top.height, params);
                    testing_support::Image ignored =
                        testing_support::MakeImage(top.width, top.height);
                    selected += core.FilterFrame(top.bytes.data(), top.row_bytes(),
                                                 ignored.bytes.data(), ignored.row_bytes())
                                    .selected;
                    const auto expected = testing_support::ExpectedPlanar(
                        images[n], testing_support::MarkEntries(core.mark_map), checkmode);
                    const std::vector<uint8_t> want = expected.first.Contiguous();
                    const size_t at = header.size() + n * (6 + format.frame_bytes());
                    ASSERT_EQ(out.substr(at, 6), "FRAME\n");
                    ASSERT_TRUE(std::memcmp(out.data() + at + 6, want.data(), want.size()) == 0);
                }
                EXPECT_GT(selected, 0);
            }
        }
    }
}

}  // namespace

// The whole filter through the loaded module, on woven moving content.
#include <gtest/gtest.h>

#include "tests/support/frames.h"
#include "tests/support/maps.h"
#include "tests/support/module.h"

namespace {

using testing_support::FilterOf;
using testing_support::Image;
using testing_support::LoadedModule;

constexpr int kWidth = 96;
constexpr int kHeight = 48;
constexpr int kFrames = 5;

std::vector<Image> WovenClip() {
    std::vector<Image> images;
    for (int n = 0; n < kFrames; ++n)
        images.push_back(testing_support::WovenImage(kWidth, kHeight, n));
    return images;
}

struct Filtered {
    std::vector<Image> frames;
    std::vector<std::vector<uint8_t>> marks;  // the filter's marks after each request
};

// Requests the frames in `order`, results stored by frame number.
Filtered Filter(LoadedModule& module, const std::vector<Image>& images, int source_pitch,
                std::initializer_list<std::pair<const char*, AVSValue>> named,
                const std::vector<int>& order) {
    const PClip clip = module.Kestrova(testing_support::MakeClip(images, source_pitch), named);
    const kestrova::KestrovaFilter& filter = FilterOf(clip);
    Filtered run{std::vector<Image>(images.size()),
                 std::vector<std::vector<uint8_t>>(images.size())};
    for (int n : order) {
        const PVideoFrame frame = clip->GetFrame(n, &module.env);
        run.frames[size_t(n)] = testing_support::ReadFrame(*frame, kWidth);
        run.marks[size_t(n)] = testing_support::MarkEntries(filter.mark_map);
    }
    return run;
}

struct Case {
    const char* what;
    std::initializer_list<std::pair<const char*, AVSValue>> named;
    int source_pitch;
    int pitch_alignment;
};

TEST(EndToEnd, RepairsExactlyTheSelectedMacropixels) {
    const std::vector<Image> images = WovenClip();
    const std::vector<int> forward = {0, 1, 2, 3, 4}, backward = {4, 2, 0, 3, 1};
    for (const Case& c : {Case{"defaults", {}, 0, 1},
                          Case{"other parameters", {{"pass1", 30}, {"pass2", 12}, {"w", 9}}, 0, 1},
                          Case{"seed only", {{"pass2", 0}}, 0, 1},
                          Case{"padded pitches", {}, 2 * kWidth + 40, 128}}) {
        LoadedModule module;
        module.env.SetPitchAlignment(c.pitch_alignment);
        const Filtered run = Filter(module, images, c.source_pitch, c.named, forward);
        long selected = 0, unselected = 0;
        for (int n = 0; n < kFrames; ++n) {
            const Image& source = images[size_t(n)];
            const Image& out = run.frames[size_t(n)];
            for (int y = 0; y < kHeight; ++y) {
                for (int k = 0; k < source.row_bytes(); ++k) {
                    const uint8_t mark = run.marks[size_t(n)][size_t(y * (kWidth / 2) + k / 4)];
                    const bool repaired =
                        (mark & kestrova::MARK_REPAIR) && y >= 1 && y < kHeight - 1;
                    (repaired ? selected : unselected) += 1;
                    const int expected = repaired ? (source.row(y - 1)[k] + 2 * source.row(y)[k] +
                                                     source.row(y + 1)[k]) >>
                                                        2
                                                  : source.row(y)[k];
                    ASSERT_EQ(out.row(y)[k], expected)
                        << c.what << ": frame " << n << " row " << y << " byte " << k;
                }
            }
        }
        EXPECT_GT(selected, 0) << c.what;
        EXPECT_GT(unselected, selected) << c.what;

        LoadedModule other;
        other.env.SetPitchAlignment(c.pitch_alignment);
        const Filtered reordered = Filter(other, images, c.source_pitch, c.named, backward);
        for (int n = 0; n < kFrames; ++n)
            EXPECT_EQ(reordered.frames[size_t(n)].bytes, run.frames[size_t(n)].bytes)
                << c.what << ": frame " << n;
    }
}

TEST(EndToEnd, NegativeThresholdsActLikeTheirMagnitudes) {
    const std::vector<Image> images = WovenClip();
    LoadedModule module;
    const Filtered positive = Filter(module, images, 0, {}, {0, 1, 2, 3, 4});
    const Filtered negative =
        Filter(module, images, 0, {{"pass1", -48}, {"pass2", -34}}, {0, 1, 2, 3, 4});
    for (int n = 0; n < kFrames; ++n)
        EXPECT_EQ(negative.frames[size_t(n)].bytes, positive.frames[size_t(n)].bytes);
}

TEST(EndToEnd, CheckModePaintsTheSelection) {
    const std::vector<Image> images = WovenClip();
    LoadedModule module;
    const Filtered run = Filter(module, images, 0, {{"checkmode", true}}, {2});
    const Image& source = images[2];
    const Image& out = run.frames[2];
    long painted = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int k = 0; k < source.row_bytes(); ++k) {
            const uint8_t mark = run.marks[2][size_t(y * (kWidth / 2) + k / 4)];
            const bool chroma = k % 2 == 1;
            const int expected = y < 2 || !chroma                 ? source.row(y)[k]
                                 : (mark & kestrova::MARK_REPAIR) ? 160
                                                                  : 128;
            painted += expected == 160;
            ASSERT_EQ(out.row(y)[k], expected) << "row " << y << " byte " << k;
        }
    }
    EXPECT_GT(painted, 0);
}

}  // namespace

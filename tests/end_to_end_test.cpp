// The whole filter through the loaded module, on woven moving content.
#include <gtest/gtest.h>

#include <algorithm>

#include "output/check_mode.h"
#include "tests/support/filter_core.h"
#include "tests/support/frames.h"
#include "tests/support/maps.h"
#include "tests/support/module.h"
#include "tests/support/output_check.h"

namespace {

using testing_support::CoreOf;
using testing_support::Image;
using testing_support::LoadedModule;

// A row is 2 * 96 = 192 bytes of YUY2, or 48 macropixels. MarksOf and the per-macropixel loops
// take their bounds from these constants, so they fit only runs over WovenClip.
constexpr int kWidth = 96;
constexpr int kHeight = 48;
// The request orders in the tests spell out frames 0 to 4 by hand and must change along with this
// count.
constexpr int kFrames = 5;

std::vector<Image> WovenClip() {
    std::vector<Image> images;
    for (int n = 0; n < kFrames; ++n)
        images.push_back(testing_support::WovenImage(kWidth, kHeight, n));
    return images;
}

// Both vectors have one entry per source frame. A frame that was not requested keeps an empty
// image and empty marks.
struct Filtered {
    std::vector<Image> frames;
    std::vector<std::vector<uint8_t>> marks;  // the filter's marks after each request
};

// Requests the frames in `order`, results stored by frame number.
Filtered Filter(LoadedModule& module, const std::vector<Image>& images, int source_pitch,
                std::initializer_list<std::pair<const char*, AVSValue>> named,
                const std::vector<int>& order) {
    const PClip clip = module.Kestrova(testing_support::MakeClip(images, source_pitch), named);
    // The core belongs to the filter behind clip, so clip has to stay alive while the reference is
    // in use.
    const kestrova::KestrovaCore& filter = CoreOf(clip);
    Filtered run{std::vector<Image>(images.size()),
                 std::vector<std::vector<uint8_t>>(images.size())};
    for (int n : order) {
        const PVideoFrame frame = clip->GetFrame(n, &module.env);
        run.frames[size_t(n)] = testing_support::ReadFrame(*frame, images.at(0).width);
        // All requests share one mark map, so its entries are copied here before the next GetFrame
        // can replace them.
        run.marks[size_t(n)] = testing_support::MarkEntries(filter.mark_map);
    }
    return run;
}

// Frame n's marks as the output reads them.
kestrova::MarkRows MarksOf(const Filtered& run, int n) {
    // The rows point into run's own vector, so run must outlive them, and frame n must have been
    // requested.
    return {run.marks[size_t(n)].data(), kWidth / 2, kWidth / 2, kHeight};
}

struct Case {
    const char* what;
    std::initializer_list<std::pair<const char*, AVSValue>> named;
    int source_pitch;
    int pitch_alignment;
};

TEST(EndToEnd, RepairsExactlyTheSelectedMacropixels) {
    const std::vector<Image> images = WovenClip();
    // In the second order no frame comes right after its predecessor, so output that leaned on the
    // previous request would differ from the forward run.
    const std::vector<int> forward = {0, 1, 2, 3, 4}, backward = {4, 2, 0, 3, 1};
    for (const Case& c : {Case{"defaults", {}, 0, 1},
                          Case{"other parameters", {{"pass1", 30}, {"pass2", 12}, {"w", 9}}, 0, 1},
                          Case{"seed only", {{"pass2", 0}}, 0, 1},
                          Case{"padded pitches", {}, 2 * kWidth + 40, 128}}) {
        LoadedModule module;
        // Set before Filter builds the clip and requests frames, so that the new frames take this
        // alignment.
        module.env.SetPitchAlignment(c.pitch_alignment);
        const Filtered run = Filter(module, images, c.source_pitch, c.named, forward);
        long selected = 0, unselected = 0;
        for (int n = 0; n < kFrames; ++n) {
            EXPECT_EQ(testing_support::UnexplainedOutput(images[size_t(n)], run.frames[size_t(n)],
                                                         MarksOf(run, n), false),
                      "")
                << c.what << ": frame " << n;
            // The tally skips the first and last rows, which leaves 46 * 48 = 2208 macropixels a
            // frame and 11040 over the five frames.
            for (int y = 1; y < kHeight - 1; ++y)
                for (int m = 0; m < kWidth / 2; ++m)
                    (MarksOf(run, n).row(y)[m] & kestrova::MARK_REPAIR ? selected : unselected) +=
                        1;
        }
        // The output check alone could pass with nothing selected or with everything selected.
        // These bounds demand some repairs, but fewer than half of the macropixels counted.
        EXPECT_GT(selected, 0) << c.what;
        EXPECT_GT(unselected, selected) << c.what;

        // A second module starts with no state from the forward run, so only the request order
        // differs.
        LoadedModule other;
        other.env.SetPitchAlignment(c.pitch_alignment);
        const Filtered reordered = Filter(other, images, c.source_pitch, c.named, backward);
        for (int n = 0; n < kFrames; ++n)
            EXPECT_EQ(reordered.frames[size_t(n)].bytes, run.frames[size_t(n)].bytes)
                << c.what << ": frame " << n;
    }
}

// Each frame is read and written at its own pitch: sources and new frames
// with row padding give exactly the output and the marks of tight ones.
TEST(EndToEnd, PitchesChangeNeitherOutputNorMarks) {
    struct Pitches {
        int source_padding, pitch_alignment;
    };
    // Odd widths end a row in half a macropixel: 41 pixels are 82 bytes, 20 whole macropixels and
    // two bytes more.
    for (const int width : {2, 3, 41, 96, 97}) {
        const int height = 23;
        std::vector<Image> images;
        // The middle frame is noise, seeded by the width so that a failure repeats.
        for (int n = 0; n < 3; ++n)
            images.push_back(n == 1 ? testing_support::RandomImage(width, height, uint32_t(width))
                                    : testing_support::WovenImage(width, height, n));
        // The first list names its type because the loop cannot deduce one from bare braces.
        for (const auto& named : {std::initializer_list<std::pair<const char*, AVSValue>>{},
                                  {{"pass1", 20}, {"pass2", 0}},
                                  {{"pass1", 20}, {"checkmode", true}}}) {
            LoadedModule tight_module;
            const Filtered tight = Filter(tight_module, images, 0, named, {0, 1, 2});
            // The cases pad the source alone, align new frames alone, then do both. At width 96
            // the 192-byte row is already a multiple of 64 and 24, so the other widths are what
            // exercise the alignment.
            for (const Pitches p : {Pitches{4, 1}, Pitches{0, 64}, Pitches{68, 24}}) {
                LoadedModule module;
                module.env.SetPitchAlignment(p.pitch_alignment);
                const Filtered padded =
                    Filter(module, images, 2 * width + p.source_padding, named, {0, 1, 2});
                for (size_t n = 0; n < images.size(); ++n) {
                    EXPECT_EQ(padded.frames[n].bytes, tight.frames[n].bytes)
                        << "width " << width << " source padding " << p.source_padding
                        << " pitch alignment " << p.pitch_alignment << " frame " << n;
                    EXPECT_EQ(padded.marks[n], tight.marks[n])
                        << "width " << width << " source padding " << p.source_padding << " frame "
                        << n;
                }
            }
            // Equal results would prove little if nothing were marked, so the wider images must
            // show some repairs. Widths 2 and 3 are exempt.
            if (width >= 41) {
                long marked = 0;
                for (const auto& marks : tight.marks)
                    marked += std::count(marks.begin(), marks.end(), kestrova::kRepairValue);
                EXPECT_GT(marked, 0) << "width " << width;
            }
        }
    }
}

TEST(EndToEnd, NegativeThresholdsActLikeTheirMagnitudes) {
    const std::vector<Image> images = WovenClip();
    LoadedModule module;
    // This run passes no parameters, so the test also ties the defaults to 48 and 34: changing
    // either one means changing the negative values below.
    const Filtered positive = Filter(module, images, 0, {}, {0, 1, 2, 3, 4});
    const Filtered negative =
        Filter(module, images, 0, {{"pass1", -48}, {"pass2", -34}}, {0, 1, 2, 3, 4});
    for (int n = 0; n < kFrames; ++n)
        EXPECT_EQ(negative.frames[size_t(n)].bytes, positive.frames[size_t(n)].bytes);
}

TEST(EndToEnd, CheckModePaintsTheSelection) {
    const std::vector<Image> images = WovenClip();
    LoadedModule module;
    // Only frame 2 is requested, so index 2 is the only one with an image and marks to check.
    const Filtered run = Filter(module, images, 0, {{"checkmode", true}}, {2});
    EXPECT_EQ(testing_support::UnexplainedOutput(images[2], run.frames[2], MarksOf(run, 2), true),
              "");
    long painted = 0;
    // Counting painted macropixels, each 4 bytes wide, in the output itself shows that the check
    // above did not pass on a frame without paint.
    for (int y = kestrova::kFirstPaintedRow; y < kHeight; ++y)
        for (int m = 0; m < kWidth / 2; ++m)
            painted += kestrova::PaintedAsSelected(run.frames[2].row(y) + 4 * m);
    EXPECT_GT(painted, 0);
}

}  // namespace

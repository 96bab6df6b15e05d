// What the tuning page shows of a frame, as PNG: the source, the result for
// the chosen parameters, the result in check mode, the selection tinted on
// the source, the difference amplified, and each field of the source on its
// own. Frames are drawn as --preview draws them (cli/preview/): packed for
// display, then BT.601 limited range to RGB, one picture pixel a frame
// pixel. Only the frame asked for is filtered, once for each set of
// parameters: the last frame read and its last results are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/preview/packed_image.h"
#include "cli/preview/preview.h"
#include "cli/run/frame_job.h"
#include "cli/run/random_frames.h"
#include "core/frame_counts.h"
#include "core/frame_worker.h"
#include "core/params.h"
#include "y4m/y4m.h"

namespace cli {

enum class View { kSource, kResult, kCheck, kSelection, kDifference, kTopField, kBottomField };

// The view of a name the page uses ("source", "result", "check",
// "selection", "difference", "top", "bottom"); none for another.
std::optional<View> ViewNamed(std::string_view name);

// The selected macropixels of a selection (a byte each, 1 where selected)
// tinted over `picture`, the frame as FrameToRgb draws it.
void TintSelection(const std::vector<uint8_t>& selected, RgbPicture& picture);
// |after - before| for each channel, times kDifferenceGain, at most 255.
RgbPicture Difference(const RgbPicture& before, const RgbPicture& after);
inline constexpr int kDifferenceGain = 8;
// Field `bottom` (0: the top field, the even rows) of `picture`, each of its
// rows shown twice, so that the picture keeps its size.
RgbPicture FieldOf(const RgbPicture& picture, bool bottom);

struct RenderedView {
    std::vector<uint8_t> png;
    kestrova::FrameCounts counts;  // the frame's, repaired with the parameters (not check mode)
};

class FrameViews {
  public:
    // `frames` and `options` outlive this. Throws FilterRefused for frames
    // the filter does not take.
    FrameViews(RandomFrames& frames, const y4m::Header& header, const Options& options);

    // Frame n (0 <= n < frames.frame_count()) in `view`, with `params`
    // (whose checkmode is not read: kCheck is check mode). Any number of
    // threads may ask; one is served at a time. Throws what reading and
    // encoding throw.
    RenderedView Render(int64_t n, const kestrova::FilterParams& params, View view);

  private:
    struct Filtered {
        std::unique_ptr<kestrova::FrameWorker> worker;  // with the parameters of the results
        std::optional<int64_t> frame;                   // of the results; none: none yet
        y4m::FrameBytes planes;
        kestrova::FrameCounts counts;
        std::vector<uint8_t> selection;  // a byte a macropixel
        std::optional<RgbPicture> picture;
    };
    void Load(int64_t n);
    Filtered& FilteredWith(const kestrova::FilterParams& params, bool checkmode);
    const RgbPicture& PictureOf(Filtered& filtered);
    RgbPicture Picture(const uint8_t* planes) const;

    RandomFrames& frames_;
    const y4m::Header header_;
    const Options& options_;
    const kestrova::FrameShape shape_;
    std::mutex mutex_;
    std::optional<int64_t> loaded_;  // the frame in source_
    FrameJob source_;
    convert::PlanarFormat format_;  // of source_
    std::optional<RgbPicture> source_picture_;
    Filtered filtered_[2];  // repaired, and in check mode
};

}  // namespace cli

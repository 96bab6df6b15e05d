// What a preview shows: the zoom and the area of the frame, from --crop and
// --zoom where given, else chosen where the most is selected.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "cli/preview/packed_image.h"
#include "cli/preview/preview_layout.h"

namespace cli {

// What the options and the frame's size fix before any frame is read.
struct PreviewPlan {
    int zoom = 1;
    Crop crop;            // its place only when `placed`
    bool placed = false;  // --crop was given
};

// Throws UsageError for a --crop that reaches outside the frame and for a
// picture larger than kPreviewMaxSide on a side.
PreviewPlan PlanPreview(const Options& options, int frame_width, int frame_height);

struct PreviewView {
    int frame = 0;
    int zoom = 1;
    Crop crop;
    int64_t selected = 0;  // macropixels selected in the frame
    int64_t shown = 0;     // of those, in the crop
    bool chosen = false;   // the place was chosen from the selection
};

// `selection` is the frame in check mode, `width` x `height`.
PreviewView ChooseView(const PreviewPlan& plan, const PackedImage& selection, int width, int height,
                       int frame);

// "frame 12, 262x174 at 480,96, zoom 3x"
std::string DescribeArea(const PreviewView& view);
// "412 of 1520 selected macropixels in view", or why this area is shown.
std::string DescribeSelection(const PreviewView& view);

}  // namespace cli

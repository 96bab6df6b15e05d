/*
 * Settles which part of a frame a preview shows and describes it in words. PlanPreview needs only
 * the options and frame size, so unusable options fail early; ChooseView later takes that plan
 * with the check-mode frame, places the crop if the plan left it open, and counts the selection.
 * The selection is read back from the painted chroma into a grid of cells, each one macropixel
 * wide and one row high, so x is halved going into the grid and doubled coming out.
 */
#include "cli/preview/preview_view.h"

#include <algorithm>
#include <vector>

#include "cli/preview/densest_window.h"
#include "core/check_mode.h"

namespace cli {

namespace {

std::string CropText(const Crop& crop) {
    return std::to_string(crop.width) + ":" + std::to_string(crop.height) + ":" +
           std::to_string(crop.x) + ":" + std::to_string(crop.y);
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// One byte a macropixel, 1 where it is painted as selected.
std::vector<uint8_t> SelectedCells(const PackedImage& selection, int width, int height) {
    const int cols = width / 2;
    std::vector<uint8_t> cells(size_t(cols) * size_t(height), 0);
    // Rows above this one carry no paint, so their cells stay 0 whatever their chroma looks like.
    for (int y = kestrova::kFirstPaintedRow; y < height; ++y) {
        const uint8_t* row = selection.row(y);
        for (int m = 0; m < cols; ++m)
            cells[size_t(y) * size_t(cols) + size_t(m)] = kestrova::PaintedAsSelected(row + 4 * m);
    }
    return cells;
}

// Set cells in the macropixels that have a pixel in `crop`.
int64_t CountIn(const std::vector<uint8_t>& cells, int cols, const Crop& crop) {
    int64_t count = 0;
    for (int y = crop.y; y < crop.y + crop.height; ++y)
        for (int m = crop.x / 2; m <= (crop.x + crop.width - 1) / 2; ++m)
            count += cells[size_t(y) * size_t(cols) + size_t(m)];
    return count;
}

}  // namespace

PreviewPlan PlanPreview(const Options& options, int frame_width, int frame_height) {
    PreviewPlan plan;
    if (options.crop) {
        const Crop& crop = *options.crop;
        // Added in 64 bits, so that a large offset and width cannot overflow and slip past the
        // test.
        if (int64_t{crop.x} + crop.width > frame_width ||
            int64_t{crop.y} + crop.height > frame_height)
            throw UsageError("--crop " + CropText(crop) + " reaches outside the " +
                             SizeText(frame_width, frame_height) + " frame");
        plan.crop = crop;
        plan.placed = true;
        plan.zoom = options.zoom > 0 ? options.zoom : FittingZoom(crop.width);
    } else {
        // A frame 160 wide fits whole at zoom 4. One 720 wide would fit only at 1, so it gets the
        // default 3 and is cropped instead.
        plan.zoom =
            options.zoom > 0 ? options.zoom : std::max(kDefaultZoom, FittingZoom(frame_width));
        plan.crop = FittingCropSize(frame_width, frame_height, plan.zoom);
    }
    const PreviewLayout layout = LayOutPreview(plan.crop.width, plan.crop.height, plan.zoom);
    if (layout.width > kPreviewMaxSide || layout.height > kPreviewMaxSide) {
        // Names whichever options were given. With neither, the fitted crop stays within 789 by
        // 526 picture pixels, far below the limit, so the text is not empty here.
        std::string given;
        if (options.zoom > 0) given = "--zoom " + std::to_string(options.zoom);
        if (options.crop)
            given += (given.empty() ? "" : " with ") + ("--crop " + CropText(plan.crop));
        throw UsageError(given + " makes a preview of " + SizeText(layout.width, layout.height) +
                         " pixels, more than " + std::to_string(kPreviewMaxSide) + " on a side");
    }
    return plan;
}

PreviewView ChooseView(const PreviewPlan& plan, const PackedImage& selection, int width, int height,
                       int frame) {
    const int cols = width / 2;
    const std::vector<uint8_t> cells = SelectedCells(selection, width, height);
    PreviewView view;
    view.frame = frame;
    view.zoom = plan.zoom;
    view.crop = plan.crop;
    // Counted over the whole frame, whatever the crop.
    view.selected = std::count(cells.begin(), cells.end(), uint8_t{1});
    if (!plan.placed) {
        // Whole macropixels: the crop's width is even.
        const Window window =
            DensestWindow(cells, cols, height, plan.crop.width / 2, plan.crop.height);
        // Cells back to pixels: window column 40 is pixel 80, so a chosen crop starts on a
        // macropixel.
        view.crop.x = 2 * window.x;
        view.crop.y = window.y;
        view.chosen = true;
    }
    // Counted only once the crop has its final place. A crop given by the user has no window to
    // take a count from.
    view.shown = CountIn(cells, cols, view.crop);
    return view;
}

std::string DescribeArea(const PreviewView& view) {
    return "frame " + std::to_string(view.frame) + ", " +
           SizeText(view.crop.width, view.crop.height) + " at " + std::to_string(view.crop.x) +
           "," + std::to_string(view.crop.y) + ", zoom " + std::to_string(view.zoom) + "x";
}

std::string DescribeSelection(const PreviewView& view) {
    // With no cell set, DensestWindow returns the central window, which is what the first text
    // reports; a placed crop stays where it was put.
    if (view.selected == 0)
        return view.chosen ? "nothing selected: the centre of the frame"
                           : "nothing selected in the frame";
    return std::to_string(view.shown) + " of " + std::to_string(view.selected) +
           " selected macropixels in view";
}

}  // namespace cli

/*
 * Works out where a preview's parts lie, and which zoom or crop suits the width limit.
 * LayOutPreview only adds up sizes and enforces no limit; the two fitting functions start from the
 * widest panel, (2400 - 16 - 16) / 3 = 789 pixels.
 */
#include "cli/preview/preview_layout.h"

#include <algorithm>

namespace cli {

namespace {

// The widest panel three of which fit within kPreviewMaxWidth.
constexpr int kFittingPanelWidth = (kPreviewMaxWidth - 2 * kPreviewMargin - 2 * kPreviewGap) / 3;

}  // namespace

PreviewLayout LayOutPreview(int crop_width, int crop_height, int zoom, int min_width) {
    PreviewLayout layout;
    layout.zoom = zoom;
    layout.panel_width = crop_width * zoom;
    layout.panel_height = crop_height * zoom;
    // A crop 20 wide at zoom 3 makes panels of 60, but slots of 112 put them at 8, 128 and 248.
    const int slot = std::max(layout.panel_width, kPreviewMinSlot);
    for (int panel = 0; panel < 3; ++panel)
        layout.panel_x[panel] = kPreviewMargin + panel * (slot + kPreviewGap);
    layout.caption_y = kPreviewMargin;
    layout.labels_y = layout.caption_y + 2 * kPreviewLineHeight;
    layout.panels_y = layout.labels_y + kPreviewLineHeight;
    layout.width = std::max(2 * kPreviewMargin + 3 * slot + 2 * kPreviewGap, min_width);
    layout.height = layout.panels_y + layout.panel_height + kPreviewMargin;
    return layout;
}

int FittingZoom(int crop_width) {
    // A width of 262 gives 3. Above 789 the division gives 0, raised to 1, and the picture then
    // exceeds the fitting width.
    return std::clamp(kFittingPanelWidth / std::max(crop_width, 1), 1, kMaxFittingZoom);
}

Crop FittingCropSize(int frame_width, int frame_height, int zoom) {
    // Zoom 3 leaves 263 across: 262 wide once made even, and 175 high.
    const int across = kFittingPanelWidth / zoom;
    Crop crop;
    crop.width = std::min(frame_width, std::max(across & ~1, 2));
    crop.height = std::min(frame_height, std::max(across * 2 / 3, 1));
    return crop;
}

}  // namespace cli

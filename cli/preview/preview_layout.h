// Where the parts of a preview picture lie. From the top: two caption lines
// (the frame and the shown area, then what of the selection is in view), a
// line of labels, and the three panels side by side (source, result,
// selection), each the shown area enlarged `zoom` times. Panels narrower
// than a label get a slot as wide as one, and sit at its left.
#pragma once

namespace cli {

// An area of a frame, in pixels.
struct Crop {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};

// The default view fits in this width.
inline constexpr int kPreviewMaxWidth = 2400;
// No view, whatever --crop and --zoom say, goes past this on either side.
inline constexpr int kPreviewMaxSide = 8192;
inline constexpr int kMaxZoom = 32;
// Three picture pixels to a line: a comb of single lines shows as stripes
// at any size a viewer scales the picture to. Small frames get more.
inline constexpr int kDefaultZoom = 3;
// The most a view is enlarged when --zoom is not given.
inline constexpr int kMaxFittingZoom = 8;

inline constexpr int kPreviewMargin = 8;
inline constexpr int kPreviewGap = 8;
inline constexpr int kPreviewLineHeight = 28;
inline constexpr int kPreviewFontSize = 20;
inline constexpr int kPreviewMinSlot = 112;

struct PreviewLayout {
    int zoom = 1;
    int panel_width = 0;  // the crop's width x zoom
    int panel_height = 0;
    int panel_x[3] = {};  // left edge of the source, result and selection panels
    int caption_y = 0;    // top of the first caption line
    int labels_y = 0;     // top of the label line
    int panels_y = 0;
    int width = 0;  // of the picture
    int height = 0;
};

// `min_width`: what the caption needs. The sizes fit in an int for any frame
// the filter takes and any zoom up to kMaxZoom; callers hold the result to
// kPreviewMaxSide before drawing.
PreviewLayout LayOutPreview(int crop_width, int crop_height, int zoom, int min_width = 0);

// The zoom a crop this wide gets when none is given: the largest that keeps
// the picture within kPreviewMaxWidth, from 1 to kMaxFittingZoom.
int FittingZoom(int crop_width);

// The largest area, at most the frame and 3:2 across, whose preview at
// `zoom` fits within kPreviewMaxWidth; its width is even (whole macropixels).
Crop FittingCropSize(int frame_width, int frame_height, int zoom);

}  // namespace cli

// A picture of one frame: source, result and check-mode selection side by
// side, each the same area enlarged, with labels and a caption.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/preview/packed_image.h"
#include "cli/preview/preview_view.h"

namespace cli {

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows of 3 x width bytes
};

// Draws `view` of the three frames. YUV to RGB as BT.601, limited range;
// each frame pixel becomes zoom x zoom picture pixels. Throws
// std::runtime_error when the drawing cannot be had (memory, no font).
RgbPicture DrawPreview(const PackedImage& source, const PackedImage& result,
                       const PackedImage& selection, const PreviewView& view);

// The whole of `frame` at 1:1, converted as DrawPreview converts a panel.
RgbPicture FrameToRgb(const PackedImage& frame);

// RGB rows as a PNG file's bytes. Throws std::runtime_error.
std::vector<uint8_t> EncodePng(const RgbPicture& picture);

// Writes RGB rows as a PNG. Throws std::runtime_error, naming `target` for a
// write error.
void WritePng(int fd, const std::string& target, const RgbPicture& picture);

}  // namespace cli

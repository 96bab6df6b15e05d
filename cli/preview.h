// A picture of one frame: source, result and check-mode selection side by side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin_api.h"

namespace cli {

// RGB rows of three times the frame's width. YUV to RGB as BT.601, limited range.
std::vector<uint8_t> ComposePreview(const VideoFrame& source, const VideoFrame& result,
                                    const VideoFrame& selection, int width, int height);

// Writes RGB rows as a PNG. Throws std::runtime_error, naming `target` for a
// write error.
void WritePng(int fd, const std::string& target, const std::vector<uint8_t>& rgb, int width,
              int height);

}  // namespace cli

// YUV4MPEG2 streams of test images, for the tests that run the command.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/frames.h"

namespace testing_support {

// A 4:2:2 stream of these YUY2 images, 25 frames per second, top field first.
std::string Y4mStream(const std::vector<Image>& images, const std::string& header_extra = "",
                      const std::string& frame_extra = "");

// The frames of a 4:2:2 stream file as YUY2 images of this width.
std::vector<Image> ReadY4mFile(const std::filesystem::path& path, int width);

}  // namespace testing_support

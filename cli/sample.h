// The built-in sample: a synthetic interlaced clip that combs where things
// move and nowhere else.
#pragma once

#include <string>

namespace cli {

inline constexpr int kSampleWidth = 720;
inline constexpr int kSampleHeight = 480;
inline constexpr int kSampleFrames = 30;

// Writes the sample as a YUV4MPEG2 4:2:2 stream. Throws on a write error,
// naming `target`.
void WriteSample(int fd, const std::string& target);

}  // namespace cli

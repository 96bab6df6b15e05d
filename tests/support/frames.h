// Frames, clips and map tables for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/yuy2.h"
#include "plugin_api/plugin_api.h"

namespace testing_support {

// Rows of packed YUY2 bytes without padding.
struct Image {
    int width = 0;  // pixels
    int height = 0;
    std::vector<uint8_t> bytes;

    int row_bytes() const { return int(kestrova::Yuy2RowBytes(width)); }
    uint8_t* row(int y) { return bytes.data() + size_t(y) * size_t(row_bytes()); }
    const uint8_t* row(int y) const { return bytes.data() + size_t(y) * size_t(row_bytes()); }
};

Image MakeImage(int width, int height, uint8_t fill = 0);
// `image` made `width` x `height` in the storage it has when that is large
// enough; what its bytes hold is unspecified.
void ResizeImage(Image& image, int width, int height);
Image RandomImage(int width, int height, uint32_t seed);

// A synthetic interlaced picture: a textured still background with a bright
// block that moves between the two fields, so it combs where it moves.
Image WovenImage(int width, int height, int frame_number);

VideoInfo Yuy2Info(int width, int height, int frames);

// A host frame holding `image`, rows `pitch` bytes apart (0: tightly packed).
// Only the image is written: the padding keeps the host's guard bytes, so
// that a read of it shows and a write to it is caught.
PVideoFrame MakeFrame(const Image& image, int pitch = 0);
Image ReadFrame(const VideoFrame& frame, int width);
// The same into `image`, whose storage is reused.
void ReadFrame(const VideoFrame& frame, int width, Image& image);

// An in-memory YUY2 clip of these images.
PClip MakeClip(const std::vector<Image>& images, int pitch = 0);

// A map written as rows of numbers, "." for 0: {"0 3 3 .", ". 7 . 1"}.
std::vector<uint8_t> ParseMarks(std::initializer_list<const char*> rows);
std::string FormatMarks(const uint8_t* marks, int pitch, int rows);

}  // namespace testing_support

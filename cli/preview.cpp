/*
 * Converts three YUY2 frames to RGB side by side and encodes the buffer as a PNG. ComposePreview
 * fills one panel at a time, each pixel going through PutPixel straight to its place in the joint
 * rows. WritePng encodes wholly in memory before host::WriteAll, so a failed encoding writes
 * nothing; for a composed picture its `width` is three times the frame's.
 */
#include "cli/preview.h"

#include <png.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/y4m.h"

namespace cli {

namespace {

uint8_t Clamp(double value) {
    // The cast truncates, so the half makes it round to nearest: 99.6 becomes 100.1, then 100.
    return uint8_t(std::clamp(value + 0.5, 0.0, 255.0));
}

void PutPixel(uint8_t* rgb, int luma, int u, int v) {
    const double y = 1.164 * (luma - 16);
    const double cb = u - 128, cr = v - 128;
    rgb[0] = Clamp(y + 1.596 * cr);
    rgb[1] = Clamp(y - 0.391 * cb - 0.813 * cr);
    rgb[2] = Clamp(y + 2.018 * cb);
}

}  // namespace

std::vector<uint8_t> ComposePreview(const VideoFrame& source, const VideoFrame& result,
                                    const VideoFrame& selection, int width, int height) {
    // Three bytes a pixel, three panels: with width 4 a row takes 36 bytes and the second panel
    // starts at byte 12.
    const size_t stride = size_t(3) * 3 * size_t(width);
    std::vector<uint8_t> rgb(stride * size_t(height));
    const VideoFrame* panels[] = {&source, &result, &selection};
    for (int panel = 0; panel < 3; ++panel) {
        const VideoFrame& frame = *panels[panel];
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = frame.GetReadPtr() + y * frame.GetPitch();
            uint8_t* out = rgb.data() + size_t(y) * stride + size_t(panel) * 3 * size_t(width);
            for (int x = 0; x < width; ++x) {
                // Two pixels share four bytes: x = 5 takes luma from byte 10 and chroma from 9 and
                // 11.
                const uint8_t* macropixel = row + 4 * (x / 2);
                PutPixel(out + 3 * x, macropixel[x % 2 ? 2 : 0], macropixel[1], macropixel[3]);
            }
        }
    }
    return rgb;
}

void WritePng(int fd, const std::string& target, const std::vector<uint8_t>& rgb, int width,
              int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot encode the PNG: ") + image.message);
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot encode the PNG: ") + image.message);
    host::WriteAll(fd, encoded.data(), size, target);
}

}  // namespace cli

/*
 * Builds YUY2 test pictures, wraps them in host frames and clips, reads frames back, and turns map
 * tables into text and back. Images are tightly packed, while host frames may have a wider pitch,
 * so the copies between them go row by row and leave the padding out. MakeClip passes each image
 * through MakeFrame and describes the clip with Yuy2Info. Nothing is shared between calls, and the
 * random pictures depend on their seed alone.
 */
#include "tests/support/frames.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "host/frame_buffer.h"
#include "host/memory_clip.h"

namespace testing_support {

Image MakeImage(int width, int height, uint8_t fill) {
    Image image{width, height, {}};
    image.bytes.assign(size_t(image.row_bytes()) * size_t(height), fill);
    return image;
}

void ResizeImage(Image& image, int width, int height) {
    // The size is set before the storage, because row_bytes() is computed from the width.
    image.width = width;
    image.height = height;
    image.bytes.resize(size_t(image.row_bytes()) * size_t(height));
}

Image RandomImage(int width, int height, uint32_t seed) {
    Image image = MakeImage(width, height);
    std::mt19937 random(seed);
    for (uint8_t& byte : image.bytes) {
        // A share of extremes, where saturation and wrapping live.
        const uint32_t r = random();
        // The low three bits choose the case and higher bits give the value, so the choice does
        // not skew it: 0x1234 ends in 4 and gives 0x12.
        byte = (r & 7) == 0 ? 0 : (r & 7) == 1 ? 255 : static_cast<uint8_t>(r >> 8);
    }
    return image;
}

Image WovenImage(int width, int height, int frame_number) {
    Image image = MakeImage(width, height);
    const int block = std::max(4, height / 4);
    for (int y = 0; y < height; ++y) {
        // Odd rows are the later field: the block has moved on by then.
        const int time = 2 * frame_number + (y & 1);
        // In frame 1 of a picture 64 wide, even rows have time 2 and start the block at 12, odd
        // rows time 3 and 18, so its edges comb by 6 pixels. The start wraps at the width, and a
        // block that reaches past the right edge is cut off there. The max keeps the remainder
        // defined for a width of 0.
        const int left = (time * 6) % std::max(1, width);
        uint8_t* row = image.row(y);
        for (int x = 0; x < width; ++x) {
            const bool inside =
                x >= left && x < left + block && y >= height / 4 && y < height / 4 + block;
            const uint8_t luma = inside ? 235 : static_cast<uint8_t>(60 + (x * 7 + y * 3) % 40);
            row[2 * x] = luma;
            // In YUY2 the second byte of an even pixel is U and that of an odd pixel is V, so the
            // block differs from the background in chroma too.
            row[2 * x + 1] = inside ? (x % 2 ? 90 : 200) : (x % 2 ? 128 : 120);
        }
    }
    return image;
}

VideoInfo Yuy2Info(int width, int height, int frames) {
    VideoInfo vi;
    vi.width = width;
    vi.height = height;
    vi.fps_numerator = 30000;
    vi.fps_denominator = 1001;
    vi.num_frames = frames;
    vi.pixel_type = CS_YUY2;
    // Top field first agrees with WovenImage, where the odd rows are the later field.
    vi.image_type = IT_TFF;
    return vi;
}

PVideoFrame MakeFrame(const Image& image, int pitch) {
    const int row_bytes = image.row_bytes();
    if (pitch == 0) pitch = row_bytes;
    PVideoFrame frame = host::AllocateFrame(row_bytes, image.height, pitch);
    uint8_t* out = frame->GetWritePtr();
    // Rows of no bytes have no storage to copy from.
    for (int y = 0; row_bytes > 0 && y < image.height; ++y)
        std::memcpy(out + size_t(y) * size_t(pitch), image.row(y), size_t(row_bytes));
    return frame;
}

Image ReadFrame(const VideoFrame& frame, int width) {
    Image image;
    ReadFrame(frame, width, image);
    return image;
}

// The height comes from the frame but the width from the caller, so `width` must not exceed what
// the frame's rows hold.
void ReadFrame(const VideoFrame& frame, int width, Image& image) {
    ResizeImage(image, width, frame.GetHeight());
    for (int y = 0; image.row_bytes() > 0 && y < image.height; ++y)
        std::memcpy(image.row(y), frame.GetReadPtr() + size_t(y) * size_t(frame.GetPitch()),
                    size_t(image.row_bytes()));
}

PClip MakeClip(const std::vector<Image>& images, int pitch) {
    std::vector<PVideoFrame> frames;
    for (const Image& image : images)
        frames.push_back(MakeFrame(image, pitch));
    // The first image gives the size for the whole clip, so the others must match it; an empty
    // list makes at() throw std::out_of_range.
    const VideoInfo vi = Yuy2Info(images.at(0).width, images.at(0).height, int(images.size()));
    return PClip(new host::MemoryClip(vi, std::move(frames)));
}

// Rows are joined without a check of their lengths, so each must have as many entries as the map's
// pitch to land in its place. A word that is not a number makes std::stoi throw.
std::vector<uint8_t> ParseMarks(std::initializer_list<const char*> rows) {
    std::vector<uint8_t> marks;
    for (const char* row : rows) {
        std::istringstream words(row);
        std::string word;
        while (words >> word)
            marks.push_back(word == "." ? 0 : uint8_t(std::stoi(word)));
    }
    return marks;
}

// Four entries 0 3 3 0 at pitch 4 become ". 3 3 ." and a newline.
std::string FormatMarks(const uint8_t* marks, int pitch, int rows) {
    std::string text;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < pitch; ++x) {
            const uint8_t mark = marks[y * pitch + x];
            text += mark == 0 ? "." : std::to_string(mark);
            text += x + 1 < pitch ? " " : "\n";
        }
    }
    return text;
}

}  // namespace testing_support

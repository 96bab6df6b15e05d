/*
 * Turns a libobs format and frame size into the shape the engine works on, and a libobs frame into
 * the engine's plane pointers. The format is looked up first and the size checked next, and
 * RefuseShape then judges the finished shape; the first two stop at a refusal. A null refusal is
 * the one sign that the shape may be used. PlanesOf looks at no format, so it relies on FormatOf
 * having accepted the frame's.
 */
#include "obs/frame_format.h"

#include <limits>

namespace kestrova_obs {

namespace {

using convert::Chroma;
using kestrova::PixelLayout;

struct Layout {
    PixelLayout layout;
    Chroma chroma;
    int32_t depth;
};

// The layout of each format the engine takes; false for the others, with
// the reason in `refusal`.
bool LayoutOf(video_format format, Layout& layout, const char*& refusal) {
    // There is no default case: a value not listed, such as one a later libobs adds, leaves the
    // switch and gets the general refusal at the end.
    switch (format) {
        case VIDEO_FORMAT_YUY2:
            layout = {PixelLayout::kYuy2, Chroma::k422, 8};
            return true;
        case VIDEO_FORMAT_UYVY:
            layout = {PixelLayout::kUyvy, Chroma::k422, 8};
            return true;
        case VIDEO_FORMAT_I422:
            layout = {PixelLayout::kPlanar, Chroma::k422, 8};
            return true;
        case VIDEO_FORMAT_I210:
            layout = {PixelLayout::kPlanar, Chroma::k422, 10};
            return true;
        case VIDEO_FORMAT_I420:
            layout = {PixelLayout::kPlanar, Chroma::k420PerField, 8};
            return true;
        case VIDEO_FORMAT_I010:
            layout = {PixelLayout::kPlanar, Chroma::k420PerField, 10};
            return true;
        case VIDEO_FORMAT_NV12:
            layout = {PixelLayout::kNv12, Chroma::k420PerField, 8};
            return true;
        // P010 keeps its ten bits at the top of each 16-bit word and I010 at the bottom, so depth
        // alone would not tell them apart.
        case VIDEO_FORMAT_P010:
            layout = {PixelLayout::kP010, Chroma::k420PerField, 10};
            return true;
        case VIDEO_FORMAT_RGBA:
        case VIDEO_FORMAT_BGRA:
        case VIDEO_FORMAT_BGRX:
        case VIDEO_FORMAT_BGR3:
            refusal = "Kestrova: RGB frames are not supported";
            return false;
        case VIDEO_FORMAT_I40A:
        case VIDEO_FORMAT_I42A:
        case VIDEO_FORMAT_YUVA:
        case VIDEO_FORMAT_AYUV:
        case VIDEO_FORMAT_YA2L:
            refusal = "Kestrova: frames with an alpha plane are not supported";
            return false;
        case VIDEO_FORMAT_I444:
        case VIDEO_FORMAT_I412:
            refusal = "Kestrova: 4:4:4 frames are not supported";
            return false;
        case VIDEO_FORMAT_Y800:
            refusal = "Kestrova: frames without chroma are not supported";
            return false;
        case VIDEO_FORMAT_YVYU:
        case VIDEO_FORMAT_NONE:
            break;
    }
    refusal = "Kestrova: frames of this format are not supported";
    return false;
}

}  // namespace

FrameFormat FormatOf(video_format format, uint32_t width, uint32_t height) {
    FrameFormat result;
    Layout layout{};
    if (!LayoutOf(format, layout, result.refusal)) return result;
    // Checked before the casts below: a width of 2147483648 would otherwise turn into a negative
    // int32_t.
    constexpr uint32_t kLargest = std::numeric_limits<int32_t>::max();
    if (width > kLargest || height > kLargest) {
        result.refusal = "Kestrova: frames this large are not supported";
        return result;
    }
    result.shape = {layout.layout, {int32_t(width), int32_t(height), layout.chroma, layout.depth}};
    // The pointer is kept, not the text, so the sentence has to outlive the result, as a literal
    // does.
    if (const char* problem = kestrova::RefuseShape(result.shape)) result.refusal = problem;
    return result;
}

kestrova::FramePlanes PlanesOf(const obs_source_frame& frame) {
    kestrova::FramePlanes planes;
    // All three entries are copied whatever the format, including those that a packed or
    // semi-planar frame does not use.
    for (int p = 0; p < 3; ++p) {
        planes.data[p] = frame.data[p];
        planes.stride[p] = ptrdiff_t(frame.linesize[p]);
    }
    return planes;
}

}  // namespace kestrova_obs

#include "plugin/kestrova_core.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrova {

namespace {

constexpr int kYuy2BytesPerPixel = 2;

}  // namespace

int32_t SquareThreshold(int32_t pass) {
    const int64_t square = int64_t{pass} * pass;
    return static_cast<int32_t>(std::min<int64_t>(square, std::numeric_limits<int32_t>::max()));
}

const char* CheckGeometry(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return "Kestrova: the clip has a negative width or height";
    const int64_t row_bytes = int64_t{width} * kYuy2BytesPerPixel;
    if (row_bytes / 4 > kMaxMacropixelsPerRow)
        return "Kestrova: rows of more than 32768 macropixels (65537 pixels) are not supported";
    if (height > kMaxRows) return "Kestrova: clips of more than 32768 rows are not supported";
    if (((row_bytes + 3) & ~int64_t{3}) * height > std::numeric_limits<int32_t>::max())
        return "Kestrova: frames of more than 2 GiB are not supported";
    return nullptr;
}

KestrovaCore::KestrovaCore(int32_t frame_width, int32_t frame_height, const FilterParams& params)
    : pass1(params.pass1),
      pass2(params.pass2),
      w(params.w),
      checkmode(params.checkmode),
      width(frame_width),
      height(frame_height),
      row_bytes(frame_width * kYuy2BytesPerPixel),
      mask_pitch(row_bytes / 4),
      frame_bytes(((row_bytes + 3) & ~3) * frame_height) {
    const size_t entries = size_t(mask_pitch) * size_t(height);
    // Both maps start as zeros; the rows a frame does not rewrite stay zero.
    mark_map = std::make_unique<uint8_t[]>(entries);
    score_map = std::make_unique<int32_t[]>(entries);
    // Every fill writes its runs before it reads them.
    span_ring = std::make_unique_for_overwrite<Span[]>(kSpanRingSize);
}

KestrovaCore::~KestrovaCore() {
    mark_map.reset();
    score_map.reset();
    span_ring.reset();
}

void KestrovaCore::SquareThresholds() {
    pass1_sq = SquareThreshold(pass1);
    pass2_sq = SquareThreshold(pass2);
}

void KestrovaCore::FilterFrame(const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                               ptrdiff_t dest_stride) {
    SquareThresholds();
    // Only the image bytes of a row are copied, never the padding.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(dest + y * dest_stride, source + y * source_stride, size_t(row_bytes));
    // Marks come from the source, never from the copy.
    BuildMarkMap(source, source_stride);
    if (checkmode)
        PaintMarks(dest, dest_stride);
    else
        BlendMarked(source, source_stride, dest, dest_stride);
}

}  // namespace kestrova

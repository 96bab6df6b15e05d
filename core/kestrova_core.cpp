/*
 * Turns thresholds and frame sizes into the fixed setup of a filter, then runs each frame in two
 * stages: the mark map is built from the source, and its marks drive a repair or a check-mode
 * painting. The packed entry points do both stages here and add up the counts row by row, while
 * the planar ones hand the same mark map to the planar frame. Each call rebuilds that shared mark
 * map, so one core can serve only one frame at a time.
 */
#include "core/kestrova_core.h"

#include <algorithm>
#include <limits>

#include "output/check_mode.h"

namespace kestrova {

static_assert(kMaxGap == kMaxMacropixelsPerRow);
// Pins kMaxThreshold from both sides: 46340 squared is 2147395600 and fits, 46341 squared is
// 2147488281 and exceeds 2147483647.
static_assert(int64_t{kMaxThreshold} * kMaxThreshold <= std::numeric_limits<int32_t>::max() &&
              int64_t{kMaxThreshold + 1} * (kMaxThreshold + 1) >
                  std::numeric_limits<int32_t>::max());

// The sign drops out, so 48 and -48 both give 2304; 50000 would give 2500000000 and comes back as
// 2147483647.
int32_t SquareThreshold(int32_t pass) {
    const int64_t square = int64_t{pass} * pass;
    return static_cast<int32_t>(std::min<int64_t>(square, std::numeric_limits<int32_t>::max()));
}

const char* CheckGeometry(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return "Kestrova: the clip has a negative width or height";
    const int64_t row_bytes = Yuy2RowBytes(width);
    if (row_bytes / kMacropixelBytes > kMaxMacropixelsPerRow)
        return "Kestrova: rows of more than 32768 macropixels (65536 pixels) are not supported";
    if (height > kMaxRows) return "Kestrova: clips of more than 32768 rows are not supported";
    // The row and height limits above keep this 64-bit product small. At the full 131072 bytes a
    // row, 16383 rows pass and 16384 make exactly 2^31, one byte too many.
    if (RoundUpPitch(row_bytes, 4) * height > std::numeric_limits<int32_t>::max())
        return "Kestrova: frames of more than 2 GiB are not supported";
    return nullptr;
}

FrameGeometry Yuy2Geometry(int32_t width, int32_t height) {
    FrameGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.row_bytes = int32_t(Yuy2RowBytes(width));
    geometry.mask_pitch = geometry.row_bytes / kMacropixelBytes;
    // Narrowing loses nothing here only because CheckGeometry refused any larger frame beforehand.
    geometry.frame_bytes = int32_t(RoundUpPitch(geometry.row_bytes, 4) * height);
    return geometry;
}

MarkMapSetup MarkMapSetupFor(const FilterParams& params, const FrameGeometry& geometry) {
    MarkMapSetup setup;
    setup.mask_pitch = geometry.mask_pitch;
    setup.height = geometry.height;
    setup.pass1_sq = SquareThreshold(params.pass1);
    setup.pass2_sq = SquareThreshold(params.pass2);
    setup.hysteresis = params.pass2 != 0;
    setup.w = params.w;
    setup.checkmode = params.checkmode;
    return setup;
}

// Members initialise in the order the class declares them, and later ones read earlier ones:
// mark_map needs params, geometry and cpu_level. Moving a declaration in the header can therefore
// break this list.
KestrovaCore::KestrovaCore(int32_t frame_width, int32_t frame_height,
                           const FilterParams& filter_params, CpuLevel max_level)
    : params(filter_params),
      geometry(Yuy2Geometry(frame_width, frame_height)),
      cpu_level(UsableCpuLevel(max_level)),
      output_kernels(OutputKernelsFor(cpu_level)),
      mark_map(MarkMapSetupFor(params, geometry), MarkMapKernelsFor(cpu_level)),
      count_changed_row_(convert::ConvertKernelsFor(cpu_level).count_changed_row) {}

KestrovaCore::KestrovaCore(const convert::PlanarFormat& format, const FilterParams& filter_params,
                           CpuLevel max_level)
    : KestrovaCore(format.width, format.height, filter_params, max_level) {
    // Created only by this constructor; FilterPlanes and AnalyzePlanes dereference it without a
    // check.
    planar_ = std::make_unique<PlanarFrame>(format, cpu_level);
}

KestrovaCore::~KestrovaCore() = default;

FrameCounts KestrovaCore::FilterFrame(const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                                      ptrdiff_t dest_stride) {
    // Marks come from the source alone; the output pass then writes every
    // image byte of dest.
    mark_map.Build(source, source_stride);
    const MarkRows marks = mark_map.mark_rows();
    if (params.checkmode)
        PaintMarks(output_kernels, marks, geometry.row_bytes, source, source_stride, dest,
                   dest_stride);
    else
        BlendMarked(output_kernels, marks, geometry.row_bytes, source, source_stride, dest,
                    dest_stride);
    // A row without a selected macropixel comes out unchanged, except where
    // check mode paints it.
    FrameCounts counts;
    for (int32_t y = 0; y < marks.height; ++y) {
        const int32_t selected = mark_map.row_selected()[y];
        counts.selected += selected;
        // The count compares the finished dest with the source, so it has to follow the output
        // pass. Repair skips rows with nothing selected, but painting can alter a row even where
        // its selected count is 0.
        if (count_changed_ && (selected != 0 || (params.checkmode && y >= kFirstPaintedRow)))
            counts.changed +=
                count_changed_row_(source + y * source_stride, dest + y * dest_stride, marks.count);
    }
    return counts;
}

FrameCounts KestrovaCore::FilterPlanes(const convert::PlanarFormat& format,
                                       const convert::ConstPlanes& source,
                                       const convert::Planes& dest) {
    return planar_->Filter(mark_map, params.checkmode, format, source, dest);
}

FrameCounts KestrovaCore::AnalyzeFrame(const uint8_t* source, ptrdiff_t source_stride) {
    // Allocated once and reused, so a core that never analyses packed frames doesn't pay for it.
    // Its contents start undefined, but a kernel fills it before each count.
    if (!row_) row_.reset(new uint8_t[size_t(geometry.row_bytes)]);
    mark_map.Build(source, source_stride);
    const MarkRows marks = mark_map.mark_rows();
    // FilterFrame's rows that can change, one at a time into row_.
    FrameCounts counts;
    for (int32_t y = 0; y < marks.height; ++y) {
        const uint8_t* row = marks.row(y);
        const int32_t selected = mark_map.row_selected()[y];
        counts.selected += selected;
        const uint8_t* in = source + y * source_stride;
        if (params.checkmode) {
            if (y < kFirstPaintedRow) continue;
            output_kernels.paint_row(in, row, marks.count, row_.get());
        } else {
            // The blend reaches the rows above and below through source_stride, which the first
            // and last rows lack. In a frame of three rows only row 1 can change; with one or two
            // rows none can, though their selection is still counted above.
            if (selected == 0 || y == 0 || y == marks.height - 1) continue;
            output_kernels.blend_row(in, source_stride, row, marks.count, row_.get());
        }
        counts.changed += count_changed_row_(in, row_.get(), marks.count);
    }
    return counts;
}

FrameCounts KestrovaCore::AnalyzePlanes(const convert::PlanarFormat& format,
                                        const convert::ConstPlanes& source) {
    return planar_->Analyze(mark_map, params.checkmode, format, source);
}

}  // namespace kestrova

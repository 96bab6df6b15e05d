// The filter's fixed part (parameters, thresholds, geometry and the kernels
// chosen for this CPU) and its per-frame work, without the host: the stages
// take plain pointers to packed YUY2 rows, or to the three planes of a
// planar frame of 8 to 16 bits, and row strides in bytes. Each frame's
// counts come back with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/frames.h"
#include "core/frame_counts.h"
#include "core/params.h"
#include "core/planar_frame.h"
#include "core/yuy2.h"
#include "cpu/cpu.h"
#include "markmap/markmap.h"
#include "output/output.h"

namespace kestrova {

// Squares a threshold in 64 bits and limits it to the largest 32-bit value.
int32_t SquareThreshold(int32_t pass);

// Returns null when a frame of width x height fits the filter, else why not.
const char* CheckGeometry(int32_t width, int32_t height);

struct FrameGeometry {
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_bytes = 0;    // bytes per frame row that belong to the image
    int32_t mask_pitch = 0;   // macropixels per row
    int32_t frame_bytes = 0;  // rows rounded up to four bytes, times height
};

// The geometry of a YUY2 frame that CheckGeometry accepts.
FrameGeometry Yuy2Geometry(int32_t width, int32_t height);

// What the mark map's stages take from the parameters and the geometry: the
// squared thresholds, and the branch, which only a pass2 of 0 turns to
// seed-only (a negative one grows regions over its square like a positive
// one).
MarkMapSetup MarkMapSetupFor(const FilterParams& params, const FrameGeometry& geometry);

class KestrovaCore {
  public:
    // For packed YUY2 frames of width x height, which CheckGeometry must
    // accept: sizes the buffers from the geometry and chooses the fastest
    // kernels this CPU runs, up to `max_level` (a cap for the tests and
    // benchmarks). Throws std::bad_alloc when a buffer cannot be had.
    KestrovaCore(int32_t frame_width, int32_t frame_height, const FilterParams& params,
                 CpuLevel max_level = kHighestCpuLevel);
    // For planar frames of `format`'s shape (convert::SameShape), whose
    // width and height CheckGeometry must accept; they may also be filtered
    // as packed YUY2 frames of that size.
    KestrovaCore(const convert::PlanarFormat& format, const FilterParams& params,
                 CpuLevel max_level = kHighestCpuLevel);
    ~KestrovaCore();

    // One whole packed frame: the image bytes of `dest` become those of
    // `source` with the selection repaired, or painted in check mode. The
    // two frames must not overlap; each is read at its own stride.
    // The changed count of a packed frame takes a pass over the rows with
    // something selected; a caller that reports nothing of it (the module)
    // turns it off, and FilterFrame's changed count is then 0. A planar
    // frame is counted as it is written, at no cost, whatever this says.
    void set_count_changed(bool count) { count_changed_ = count; }

    FrameCounts FilterFrame(const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                            ptrdiff_t dest_stride);

    // One whole planar frame, for a core made for planar frames: `dest`
    // becomes `source` with the selection repaired at the frame's depth, or
    // painted in check mode (planar_frame.h). `format` has the core's
    // shape; its 4:2:0 chroma siting may change from frame to frame. `dest`
    // overlaps `source` nowhere, or is `source` itself: in place, only the
    // samples that change are written.
    FrameCounts FilterPlanes(const convert::PlanarFormat& format,
                             const convert::ConstPlanes& source, const convert::Planes& dest);

    // The analysis of a frame: the mark map built from a packed frame, or
    // the planes of a planar one, and the counts FilterFrame or FilterPlanes
    // would return for it, with no frame written (a row that would change is
    // made in a row of the core's own and counted there). AnalyzeFrame makes
    // its row at its first call, and may throw std::bad_alloc there.
    FrameCounts AnalyzeFrame(const uint8_t* source, ptrdiff_t source_stride);
    FrameCounts AnalyzePlanes(const convert::PlanarFormat& format,
                              const convert::ConstPlanes& source);

    // Fixed for the life of the filter.
    const FilterParams params;
    const FrameGeometry geometry;
    const CpuLevel cpu_level;  // the level of the chosen kernels
    const OutputKernels output_kernels;
    // Its thresholds and kernels are fixed too; its buffers are rewritten by
    // every frame.
    MarkMap mark_map;

  private:
    convert::CountChangedRowFn* const count_changed_row_;  // for the packed frames' count
    bool count_changed_ = true;
    std::unique_ptr<uint8_t[]> row_;       // a packed row for AnalyzeFrame, made at its first
    std::unique_ptr<PlanarFrame> planar_;  // null for a core made for packed frames
};

}  // namespace kestrova

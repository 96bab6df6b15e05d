// The front ends' one way into the engine: frames in the layouts they
// arrive in, filtered into frames of the same layout, with the frame's
// counts. Planar frames and packed YUY2 go to the engine as they are; the
// other layouts keep a conversion of their own here, shared by every front
// end: UYVY is swapped to YUY2 and back, semi-planar chroma is split into
// two planes and interleaved again, v210 is unpacked to 10-bit planes and
// packed again, P010's high-bit words are shifted down to 10-bit planes
// and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/frames.h"
#include "core/frame_counts.h"
#include "core/kestrova_core.h"
#include "core/params.h"
#include "cpu/cpu.h"

namespace kestrova {

// How a frame holds its samples.
enum class PixelLayout {
    // Three planes, Y, U and V, at format.depth bits (convert/frames.h).
    kPlanar,
    // One plane of packed 4:2:2, 8 bits: Y0 U Y1 V, or U Y0 V Y1.
    kYuy2,
    kUyvy,
    // Two planes, Y and 4:2:0 chroma with U and V interleaved (U0 V0 U1
    // V1 ..), 8 bits.
    kNv12,
    // One plane of packed 10-bit 4:2:2, v210 (core/v210.h): rows of
    // V210RowBytes(width) bytes, every bit of which that holds no sample
    // comes out as it went in.
    kV210,
    // NV12's planes in 16-bit little-endian words, each 10-bit sample in the
    // word's high bits (value << 6); format.depth is 10. The low six bits
    // come back as they were wherever the sample does.
    kP010,
};

// A frame's layout and geometry. format.chroma is k422 for the packed
// layouts and 4:2:0 (by field or by frame) for kNv12 and kP010;
// format.depth is 10 for kV210 and kP010, 8 for the other layouts but
// kPlanar.
struct FrameShape {
    PixelLayout layout = PixelLayout::kPlanar;
    convert::PlanarFormat format;
};

// Where a frame's planes are: plane i at data[i], rows stride[i] bytes
// apart, as many planes as the layout has (planar U and V share a stride).
struct ConstFramePlanes {
    const uint8_t* data[3] = {};
    ptrdiff_t stride[3] = {};
};
struct FramePlanes {
    uint8_t* data[3] = {};
    ptrdiff_t stride[3] = {};

    operator ConstFramePlanes() const {
        return {{data[0], data[1], data[2]}, {stride[0], stride[1], stride[2]}};
    }
};

// Returns null when frames of `shape` can be filtered, else why not (in the
// filter's words, for the front end to pass on).
const char* RefuseShape(const FrameShape& shape);

// One worker serves one frame at a time; workers share nothing, so any
// number of them filter side by side.
class FrameWorker {
  public:
    // Sizes everything for frames of `shape`, which RefuseShape must accept,
    // and chooses the kernels up to `max_level`. Throws std::bad_alloc.
    FrameWorker(const FrameShape& shape, const FilterParams& params,
                CpuLevel max_level = kHighestCpuLevel);
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    const FrameShape& shape() const { return shape_; }
    const FilterParams& params() const { return core_.params; }
    CpuLevel cpu_level() const { return core_.cpu_level; }

    // Filters `in` into `out`, frames of the worker's shape; `chroma` is
    // this frame's 4:2:0 siting where the layout has 4:2:0 chroma (it may
    // change from frame to frame), else the shape's. `out` either overlaps
    // `in` nowhere, and then every sample of it is written, or is `in`
    // itself (the same planes): filtered in place, where for planar frames
    // only the samples that change are written.
    FrameCounts Filter(convert::Chroma chroma, const ConstFramePlanes& in, const FramePlanes& out);
    FrameCounts Filter(const ConstFramePlanes& in, const FramePlanes& out) {
        return Filter(shape_.format.chroma, in, out);
    }

    // The counts Filter would return for `in`, and its selection for
    // CopySelection, with nothing written: no frame, not even a copy of `in`
    // where the engine takes the layout as it is.
    FrameCounts Analyze(convert::Chroma chroma, const ConstFramePlanes& in);
    FrameCounts Analyze(const ConstFramePlanes& in) { return Analyze(shape_.format.chroma, in); }

    // The selection of the frame filtered or analysed last: out[y * stride + m] becomes
    // 1 where macropixel m of row y is selected, else 0, for every row and
    // the width / 2 macropixels of each.
    void CopySelection(uint8_t* out, ptrdiff_t stride) const;

    // Whether packed frames' changed counts are counted (KestrovaCore's
    // set_count_changed): on unless a front end that reports none says so.
    void set_count_changed(bool count) { core_.set_count_changed(count); }

    // The engine underneath, for the tests.
    const KestrovaCore& core() const { return core_; }

    // How a layout the engine does not take goes through (frame_worker.cpp).
    class Conversion;

  private:
    const FrameShape shape_;
    KestrovaCore core_;
    std::unique_ptr<Conversion> conversion_;  // null where the engine takes the layout
};

}  // namespace kestrova

// What one frame request filters with: a filter core and the packed frames a
// planar frame is widened into and filtered into. The plugin's only way into
// the engine and the conversions: nothing else in vapoursynth/ includes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "convert/frames.h"
#include "core/kestrova_core.h"
#include "core/params.h"

namespace kestrova_vs {

using convert::Chroma;
using convert::PlanarFormat;
using convert::Planes;
using kestrova::CheckGeometry;
using kestrova::FilterParams;
using kestrova::kParams;

// One worker serves one request at a time; workers share nothing, so any
// number of them filter side by side.
class FrameWorker {
  public:
    // Sizes everything for frames of width x height, which CheckGeometry must
    // accept. Throws std::bad_alloc.
    FrameWorker(int32_t width, int32_t height, const FilterParams& params);

    // Filters one frame in place: `planes` hold the source frame's samples on
    // entry and the result's on return. `format` has the worker's width and
    // height. Returns the macropixels changed, or in check mode selected, as
    // the kestrova command counts them for its statistics.
    int64_t Filter(const PlanarFormat& format, const Planes& planes);

  private:
    static constexpr std::align_val_t kAlignment{64};
    struct Free {
        void operator()(uint8_t* p) const { ::operator delete[](p, kAlignment); }
    };
    using Buffer = std::unique_ptr<uint8_t[], Free>;
    Buffer Allocate() const;

    int64_t SelectedMacropixels() const;

    kestrova::KestrovaCore core_;
    const convert::ConvertKernels kernels_;
    const ptrdiff_t pitch_;  // of the packed frames: rows 64-byte aligned
    Buffer source_;          // the widened source
    Buffer result_;          // what the filter made of it
};

}  // namespace kestrova_vs

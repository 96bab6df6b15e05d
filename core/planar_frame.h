// The filter on planar frames of 8 to 16 bits: the mark map built from
// each row's top eight bits, packed a band at a time as the comb scores read
// them, and the repair (or the check-mode painting) written into the
// destination planes at the frame's own depth, with no packed frame between.
//
// The frame is filtered as the packed 4:2:2 frame its rows make would be:
// 4:2:0 chroma rows are taken for the luma rows they feed (by field or by
// frame, convert/chroma_rows.h), and each output chroma row is the rounded
// mean of the rows that went out for its luma rows, so that a sample whose
// copies all came through unchanged keeps its value; 4:1:1 chroma is widened
// by repeating each sample for the two macropixels it covers and narrowed
// back by the same rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "convert/convert.h"
#include "convert/frames.h"
#include "core/frame_counts.h"
#include "markmap/markmap.h"
#include "output/planar_output.h"

namespace kestrova {

class PlanarFrame {
  public:
    // For frames of `format`'s shape (convert::SameShape), whose geometry
    // CheckGeometry accepts. Throws std::bad_alloc.
    PlanarFrame(const convert::PlanarFormat& format, CpuLevel level);
    PlanarFrame(const PlanarFrame&) = delete;
    PlanarFrame& operator=(const PlanarFrame&) = delete;

    const convert::PlanarFormat& format() const { return format_; }

    // Builds `mark_map` from `source` and writes every sample of `dest`
    // (format's planes, which must not overlap the source's), repaired or,
    // with `checkmode`, painted. `format` has this frame's shape; its 4:2:0
    // chroma siting may differ from frame to frame.
    FrameCounts Filter(MarkMap& mark_map, bool checkmode, const convert::PlanarFormat& format,
                       const convert::ConstPlanes& source, const convert::Planes& dest);

  private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    using Buffer = std::unique_ptr<uint8_t[], Free>;
    static Buffer Allocate(size_t bytes);

    void WidenChroma(const convert::ConstPlanes& source);
    void ScoreRows(MarkMap& mark_map, const convert::PlanarFormat& format,
                   const convert::ConstPlanes& source);

    template <class Sample>
    FrameCounts Output(const MarkMap& mark_map, bool checkmode, const convert::PlanarFormat& format,
                       const convert::ConstPlanes& source, const convert::Planes& dest);

    const convert::PlanarFormat format_;
    const convert::ConvertKernels convert_;
    const PlanarOutputKernels output_;
    // kCombBandRows + 2 rows of packed bytes, band_stride_ apart: the rows a
    // band of comb scores reads, packed from the planes' top eight bits.
    const ptrdiff_t band_stride_;
    Buffer band_;
    // Three output rows of each chroma plane, copy_stride_ bytes apart (64-byte
    // aligned), at the widened width: the copies a 4:2:0 chroma row is
    // narrowed from, or the widened output row of 4:1:1.
    const ptrdiff_t copy_stride_;
    Buffer copies_;
    // 4:1:1 only: the source's U and V widened to one sample per macropixel,
    // `height` rows of copy_stride_ bytes each.
    Buffer wide_u_;
    Buffer wide_v_;
};

}  // namespace kestrova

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
#include <vector>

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

    // Builds `mark_map` from `source` and writes the result into `dest`,
    // repaired or, with `checkmode`, painted. `format` has this frame's
    // shape; its 4:2:0 chroma siting may differ from frame to frame. `dest`
    // either overlaps the source nowhere, and then every sample of it is
    // written, or is the source itself (the same planes), and then only the
    // samples that change are.
    FrameCounts Filter(MarkMap& mark_map, bool checkmode, const convert::PlanarFormat& format,
                       const convert::ConstPlanes& source, const convert::Planes& dest);

    // Builds `mark_map` from `source` and returns the counts Filter would,
    // writing no frame: each row that Filter would write from a blend or a
    // painting (a row with a selection; in check mode every painted row) is
    // made in a row of this frame's own with Filter's kernels and counted
    // there, the others are left alone.
    FrameCounts Analyze(MarkMap& mark_map, bool checkmode, const convert::PlanarFormat& format,
                        const convert::ConstPlanes& source);

  private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    using Buffer = std::unique_ptr<uint8_t[], Free>;
    static Buffer Allocate(size_t bytes);

    void WidenChroma(const convert::ConstPlanes& source);
    // The mark map of `source`; returns the planes the rows are filtered
    // from (4:1:1's chroma widened).
    convert::ConstPlanes BuildMarks(MarkMap& mark_map, const convert::PlanarFormat& format,
                                    const convert::ConstPlanes& source);
    void ScoreRows(MarkMap& mark_map, const convert::PlanarFormat& format,
                   const convert::ConstPlanes& source);

    template <class Sample>
    FrameCounts Output(const MarkMap& mark_map, bool checkmode, bool in_place,
                       const convert::PlanarFormat& format, const convert::ConstPlanes& source,
                       const convert::Planes& dest);
    template <class Sample>
    FrameCounts Count(const MarkMap& mark_map, bool checkmode, const convert::PlanarFormat& format,
                      const convert::ConstPlanes& filtered);

    const convert::PlanarFormat format_;
    const convert::ConvertKernels convert_;
    const PlanarOutputKernels output_;
    // kCombBandRows + 2 rows of packed bytes, band_stride_ apart: the rows a
    // band of comb scores reads, packed from the planes' top eight bits.
    const ptrdiff_t band_stride_;
    Buffer band_;
    // Output chroma rows at the widened width, copy_stride_ bytes apart
    // (64-byte aligned): for each plane, four slots of three, the copies the
    // 4:2:0 chroma rows that are open are narrowed from; or 4:1:1's widened
    // output row.
    const ptrdiff_t copy_stride_;
    Buffer copies_;
    // In place: two rows of each plane, save_stride_ bytes apart (64-byte
    // aligned, a luma row's width), the source of the rows written last.
    // Analyze makes its rows in the first.
    const ptrdiff_t save_stride_;
    Buffer saves_;
    // In place, 4:2:0 only: the source's U and V planes, chroma_height()
    // rows of copy_stride_ bytes each; made at the first such frame.
    Buffer chroma_copy_;
    // 4:1:1 only: the source's U and V widened to one sample per macropixel,
    // `height` rows of copy_stride_ bytes each.
    Buffer wide_u_;
    Buffer wide_v_;
};

}  // namespace kestrova

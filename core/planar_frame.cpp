#include "core/planar_frame.h"

#include <cstring>
#include <new>

#include "convert/chroma_rows.h"
#include "core/yuy2.h"
#include "markmap/marks.h"
#include "output/check_mode.h"

namespace kestrova {

namespace {

constexpr size_t kAlignment = 64;

using convert::Chroma;
using convert::ChromaRows;
using convert::ConstPlanes;
using convert::PlanarFormat;
using convert::Planes;

template <class Sample>
const Sample* RowAt(const uint8_t* plane, ptrdiff_t stride, int32_t row) {
    return reinterpret_cast<const Sample*>(plane + row * stride);
}
template <class Sample>
Sample* RowAt(uint8_t* plane, ptrdiff_t stride, int32_t row) {
    return reinterpret_cast<Sample*>(plane + row * stride);
}

bool Is420(Chroma chroma) {
    return chroma == Chroma::k420PerField || chroma == Chroma::k420PerFrame;
}

// The chroma row that luma row y takes.
int32_t ChromaRowOf(const PlanarFormat& format, int32_t y) {
    if (!Is420(format.chroma)) return y;
    return convert::ChromaRowFor(
        y, format.height,
        format.chroma == Chroma::k420PerFrame ? ChromaRows::kPerFrame : ChromaRows::kPerField);
}

// Macropixels whose mark has MARK_REPAIR in one row; the compiler
// vectorises the loop.
int64_t CountSelected(const uint8_t* marks, int32_t count) {
    int32_t selected = 0;
    for (int32_t m = 0; m < count; ++m)
        selected += (marks[m] & MARK_REPAIR) != 0;
    return selected;
}

// 4:1:1 chroma: wide[m] = narrow[m / 2] for m < pairs, and back, each sample
// the rounded mean of its one or two copies.
template <class Sample>
void Widen411Row(const Sample* narrow, int32_t pairs, Sample* wide) {
    for (int32_t m = 0; m < pairs; ++m)
        wide[m] = narrow[m / 2];
}
template <class Sample>
void Narrow411Row(const Sample* wide, int32_t pairs, Sample* narrow) {
    for (int32_t k = 0; 2 * k + 1 < pairs; ++k)
        narrow[k] = static_cast<Sample>((int32_t{wide[2 * k]} + wide[2 * k + 1] + 1) >> 1);
    if (pairs % 2 != 0) narrow[pairs / 2] = wide[pairs - 1];
}

}  // namespace

void PlanarFrame::Free::operator()(uint8_t* p) const {
    ::operator delete[](p, std::align_val_t{kAlignment});
}

PlanarFrame::Buffer PlanarFrame::Allocate(size_t bytes) {
    return Buffer(new (std::align_val_t{kAlignment}) uint8_t[bytes == 0 ? 1 : bytes]);
}

PlanarFrame::PlanarFrame(const PlanarFormat& format, CpuLevel level)
    : format_(format),
      convert_(convert::ConvertKernelsFor(level)),
      output_(PlanarOutputKernelsFor(level)),
      band_stride_(ptrdiff_t(RoundUpPitch(int64_t{kMacropixelBytes} * format.pairs(), kAlignment))),
      band_(Allocate(size_t(band_stride_) * (kCombBandRows + 2))),
      copy_stride_(
          ptrdiff_t(RoundUpPitch(int64_t{format.pairs()} * format.sample_bytes(), kAlignment))),
      copies_(Allocate(size_t(copy_stride_) * 6)) {
    if (format.chroma == Chroma::k411) {
        wide_u_ = Allocate(size_t(copy_stride_) * size_t(format.height));
        wide_v_ = Allocate(size_t(copy_stride_) * size_t(format.height));
    }
}

void PlanarFrame::WidenChroma(const ConstPlanes& source) {
    for (int32_t y = 0; y < format_.height; ++y) {
        if (format_.sample_bytes() == 1) {
            Widen411Row(source.u + y * source.chroma_stride, format_.pairs(),
                        wide_u_.get() + y * copy_stride_);
            Widen411Row(source.v + y * source.chroma_stride, format_.pairs(),
                        wide_v_.get() + y * copy_stride_);
        } else {
            Widen411Row(RowAt<uint16_t>(source.u, source.chroma_stride, y), format_.pairs(),
                        RowAt<uint16_t>(wide_u_.get(), copy_stride_, y));
            Widen411Row(RowAt<uint16_t>(source.v, source.chroma_stride, y), format_.pairs(),
                        RowAt<uint16_t>(wide_v_.get(), copy_stride_, y));
        }
    }
}

// Each band's source rows are packed from the planes as the packed frame
// would hold them, then scored; the two rows a band shares with the next
// are packed again rather than moved.
void PlanarFrame::ScoreRows(MarkMap& mark_map, const PlanarFormat& format,
                            const ConstPlanes& source) {
    const int32_t pairs = format.pairs();
    mark_map.StartScores();
    for (int32_t first = 0; first < mark_map.scored_rows(); first += kCombBandRows) {
        const int32_t rows = std::min(kCombBandRows, mark_map.scored_rows() - first);
        for (int32_t k = 0; k < rows + 2; ++k) {
            const int32_t y = first + k;
            const uint8_t* luma = source.luma + y * source.luma_stride;
            const ptrdiff_t chroma_at = ChromaRowOf(format, y) * source.chroma_stride;
            uint8_t* packed = band_.get() + k * band_stride_;
            if (format.depth == 8)
                convert_.pack_row(luma, source.u + chroma_at, source.v + chroma_at, pairs, packed);
            else
                convert_.pack_deep_row(reinterpret_cast<const uint16_t*>(luma),
                                       reinterpret_cast<const uint16_t*>(source.u + chroma_at),
                                       reinterpret_cast<const uint16_t*>(source.v + chroma_at),
                                       pairs, format.depth, packed);
        }
        mark_map.ScoreBand(band_.get(), band_stride_, first, rows);
    }
}

FrameCounts PlanarFrame::Filter(MarkMap& mark_map, bool checkmode, const PlanarFormat& format,
                                const ConstPlanes& source, const Planes& dest) {
    // 4:1:1 is filtered from its chroma widened to 4:2:2.
    ConstPlanes filtered = source;
    if (format.chroma == Chroma::k411) {
        WidenChroma(source);
        filtered.u = wide_u_.get();
        filtered.v = wide_v_.get();
        filtered.chroma_stride = copy_stride_;
    }
    ScoreRows(mark_map, format, filtered);
    mark_map.SelectRegions();
    return format.depth == 8 ? Output<uint8_t>(mark_map, checkmode, format, source, dest)
                             : Output<uint16_t>(mark_map, checkmode, format, source, dest);
}

template <class Sample>
FrameCounts PlanarFrame::Output(const MarkMap& mark_map, bool checkmode, const PlanarFormat& format,
                                const ConstPlanes& source, const Planes& dest) {
    const int32_t height = format.height;
    const int32_t pairs = format.pairs();
    const MarkRows marks = mark_map.mark_rows();
    const size_t luma_bytes = size_t(format.width) * sizeof(Sample);
    const size_t chroma_bytes = size_t(format.chroma_width()) * sizeof(Sample);
    const int shift = format.depth - 8;
    const auto neutral = static_cast<Sample>(kNeutralChroma << shift);
    const auto painted = static_cast<Sample>(kSelectedChroma << shift);
    const bool wide = format.chroma == Chroma::k411;
    // The rows the chroma is filtered from: the source's, or 4:1:1's widened.
    const uint8_t* const in_u = wide ? wide_u_.get() : source.u;
    const uint8_t* const in_v = wide ? wide_v_.get() : source.v;
    const ptrdiff_t in_stride = wide ? copy_stride_ : source.chroma_stride;

    FrameCounts counts;
    for (int32_t y = 0; y < height; ++y)
        counts.selected += CountSelected(marks.row(y), pairs);

    const auto source_row = [&](int32_t y) {
        const int32_t c = ChromaRowOf(format, y);
        return PlanarRow<Sample>{RowAt<Sample>(source.luma, source.luma_stride, y),
                                 RowAt<Sample>(in_u, in_stride, c),
                                 RowAt<Sample>(in_v, in_stride, c)};
    };
    // Rows that keep the source whole: those without a row above and below
    // (repair), or above the first painted one (check mode).
    const auto kept = [&](int32_t y) {
        return checkmode ? y < kFirstPaintedRow : y == 0 || y == height - 1;
    };
    // Filters luma row y into dest and its chroma into u and v; returns its
    // changed macropixels.
    const auto filter_row = [&](int32_t y, Sample* u, Sample* v) -> int32_t {
        const PlanarDestRow<Sample> out{RowAt<Sample>(dest.luma, dest.luma_stride, y), u, v};
        if constexpr (sizeof(Sample) == 1) {
            if (checkmode)
                return output_.paint_row8(source_row(y), marks.row(y), pairs, neutral, painted,
                                          out);
            return output_.blend_row8({source_row(y - 1), source_row(y), source_row(y + 1)},
                                      marks.row(y), pairs, out);
        } else {
            if (checkmode)
                return output_.paint_row16(source_row(y), marks.row(y), pairs, neutral, painted,
                                           out);
            return output_.blend_row16({source_row(y - 1), source_row(y), source_row(y + 1)},
                                       marks.row(y), pairs, out);
        }
    };
    const auto copy_luma = [&](int32_t y) {
        std::memcpy(dest.luma + y * dest.luma_stride, source.luma + y * source.luma_stride,
                    luma_bytes);
    };
    const auto copy_chroma = [&](int32_t c) {
        std::memcpy(dest.u + c * dest.chroma_stride, source.u + c * source.chroma_stride,
                    chroma_bytes);
        std::memcpy(dest.v + c * dest.chroma_stride, source.v + c * source.chroma_stride,
                    chroma_bytes);
    };
    Sample* const copy_u = reinterpret_cast<Sample*>(copies_.get());
    Sample* const copy_v = reinterpret_cast<Sample*>(copies_.get() + 3 * copy_stride_);
    const ptrdiff_t copy_step = copy_stride_ / ptrdiff_t(sizeof(Sample));

    if (!Is420(format.chroma)) {
        for (int32_t y = 0; y < height; ++y) {
            if (kept(y)) {
                copy_luma(y);
                copy_chroma(y);
            } else if (!wide) {
                counts.changed += filter_row(y, RowAt<Sample>(dest.u, dest.chroma_stride, y),
                                             RowAt<Sample>(dest.v, dest.chroma_stride, y));
            } else {
                counts.changed += filter_row(y, copy_u, copy_v);
                Narrow411Row(copy_u, pairs, RowAt<Sample>(dest.u, dest.chroma_stride, y));
                Narrow411Row(copy_v, pairs, RowAt<Sample>(dest.v, dest.chroma_stride, y));
            }
        }
        return counts;
    }

    // 4:2:0: each chroma row with the one to three luma rows it feeds, whose
    // chroma goes out as copies and comes back as their mean.
    const ChromaRows siting =
        format.chroma == Chroma::k420PerFrame ? ChromaRows::kPerFrame : ChromaRows::kPerField;
    for (int32_t c = 0; c < format.chroma_height(); ++c) {
        const convert::LumaRows fed = convert::LumaRowsFor(c, height, siting);
        const Sample* u_copies[3];
        const Sample* v_copies[3];
        bool changed = false;
        for (int32_t k = 0; k < fed.count; ++k) {
            const int32_t y = fed.rows[size_t(k)];
            if (kept(y)) {
                copy_luma(y);
                u_copies[k] = RowAt<Sample>(source.u, source.chroma_stride, c);
                v_copies[k] = RowAt<Sample>(source.v, source.chroma_stride, c);
                continue;
            }
            Sample* u = copy_u + k * copy_step;
            Sample* v = copy_v + k * copy_step;
            const int32_t row_changed = filter_row(y, u, v);
            counts.changed += row_changed;
            changed |= row_changed != 0;
            u_copies[k] = u;
            v_copies[k] = v;
        }
        // Copies that all came through unchanged are the source row itself.
        if (!changed) {
            copy_chroma(c);
        } else if constexpr (sizeof(Sample) == 1) {
            convert_.mean_rows(u_copies, fed.count, pairs, dest.u + c * dest.chroma_stride);
            convert_.mean_rows(v_copies, fed.count, pairs, dest.v + c * dest.chroma_stride);
        } else {
            convert_.mean_rows16(u_copies, fed.count, pairs,
                                 RowAt<uint16_t>(dest.u, dest.chroma_stride, c));
            convert_.mean_rows16(v_copies, fed.count, pairs,
                                 RowAt<uint16_t>(dest.v, dest.chroma_stride, c));
        }
    }
    return counts;
}

}  // namespace kestrova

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
using convert::ChromaRowOf;
using convert::ChromaRows;
using convert::ConstPlanes;
using convert::Is420;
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
      copies_(Allocate(size_t(copy_stride_) * 2 * 4 * 3)),
      save_stride_(
          ptrdiff_t(RoundUpPitch(int64_t{format.width} * format.sample_bytes(), kAlignment))),
      saves_(Allocate(size_t(save_stride_) * 3 * 2)) {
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

ConstPlanes PlanarFrame::BuildMarks(MarkMap& mark_map, const PlanarFormat& format,
                                    const ConstPlanes& source) {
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
    return filtered;
}

FrameCounts PlanarFrame::Filter(MarkMap& mark_map, bool checkmode, const PlanarFormat& format,
                                const ConstPlanes& source, const Planes& dest) {
    BuildMarks(mark_map, format, source);
    const bool in_place = source.luma == dest.luma;
    return format.depth == 8
               ? Output<uint8_t>(mark_map, checkmode, in_place, format, source, dest)
               : Output<uint16_t>(mark_map, checkmode, in_place, format, source, dest);
}

FrameCounts PlanarFrame::Analyze(MarkMap& mark_map, bool checkmode, const PlanarFormat& format,
                                 const ConstPlanes& source) {
    const ConstPlanes filtered = BuildMarks(mark_map, format, source);
    return format.depth == 8 ? Count<uint8_t>(mark_map, checkmode, format, filtered)
                             : Count<uint16_t>(mark_map, checkmode, format, filtered);
}

// The rows Output would blend or paint, made from the same source rows with
// the same kernels into the first saved row, and counted there; a row Output
// copies or leaves alone changes nothing.
template <class Sample>
FrameCounts PlanarFrame::Count(const MarkMap& mark_map, bool checkmode, const PlanarFormat& format,
                               const ConstPlanes& filtered) {
    const int32_t height = format.height;
    const int32_t pairs = format.pairs();
    const MarkRows marks = mark_map.mark_rows();
    const int shift = format.depth - 8;
    const auto neutral = static_cast<Sample>(kNeutralChroma << shift);
    const auto painted = static_cast<Sample>(kSelectedChroma << shift);
    const auto row_of = [&](int32_t y) -> PlanarRow<Sample> {
        const int32_t c = ChromaRowOf(format, y);
        return {RowAt<Sample>(filtered.luma, filtered.luma_stride, y),
                RowAt<Sample>(filtered.u, filtered.chroma_stride, c),
                RowAt<Sample>(filtered.v, filtered.chroma_stride, c)};
    };
    const PlanarDestRow<Sample> out{RowAt<Sample>(saves_.get(), save_stride_, 0),
                                    RowAt<Sample>(saves_.get(), save_stride_, 1),
                                    RowAt<Sample>(saves_.get(), save_stride_, 2)};

    FrameCounts counts;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t selected = mark_map.row_selected()[y];
        counts.selected += selected;
        if (checkmode) {
            if (y < kFirstPaintedRow) continue;
            if constexpr (sizeof(Sample) == 1)
                counts.changed +=
                    output_.paint_row8(row_of(y), marks.row(y), pairs, neutral, painted, out);
            else
                counts.changed +=
                    output_.paint_row16(row_of(y), marks.row(y), pairs, neutral, painted, out);
            continue;
        }
        if (selected == 0 || y == 0 || y == height - 1) continue;
        const PlanarSourceRows<Sample> rows{row_of(y - 1), row_of(y), row_of(y + 1)};
        if constexpr (sizeof(Sample) == 1)
            counts.changed += output_.blend_row8(rows, marks.row(y), pairs, out);
        else
            counts.changed += output_.blend_row16(rows, marks.row(y), pairs, out);
    }
    return counts;
}

// The rows go out top to bottom. A luma row reads the source rows above and
// below it; in place, the one above may have been written already, so a row
// that is written keeps its source in one of two saved rows for the row
// below. 4:2:0 chroma rows go out once the last luma row that feeds them
// has: each luma row's chroma goes out as a copy, and the chroma row as
// their rounded mean; in place, the chroma is read from a copy of the
// source's planes, as a chroma row is read by luma rows after it has been
// written.
template <class Sample>
FrameCounts PlanarFrame::Output(const MarkMap& mark_map, bool checkmode, bool in_place,
                                const PlanarFormat& format, const ConstPlanes& source,
                                const Planes& dest) {
    const int32_t height = format.height;
    const int32_t pairs = format.pairs();
    const MarkRows marks = mark_map.mark_rows();
    const size_t luma_bytes = size_t(format.width) * sizeof(Sample);
    const size_t chroma_bytes = size_t(format.chroma_width()) * sizeof(Sample);
    const int shift = format.depth - 8;
    const auto neutral = static_cast<Sample>(kNeutralChroma << shift);
    const auto painted = static_cast<Sample>(kSelectedChroma << shift);
    const bool is420 = Is420(format.chroma);
    const bool wide = format.chroma == Chroma::k411;

    // The selected macropixels of each row, for the count and for the rows
    // that have none, which come out as they are.
    const int32_t* const row_selected = mark_map.row_selected();
    FrameCounts counts;
    for (int32_t y = 0; y < height; ++y)
        counts.selected += row_selected[y];
    // In place, a frame with nothing selected is the result as it is.
    if (in_place && counts.selected == 0 && !checkmode) return counts;

    // The chroma rows the luma rows are filtered from: 4:1:1's widened, a
    // copy of 4:2:0's in place, else the source's.
    const uint8_t* in_u = source.u;
    const uint8_t* in_v = source.v;
    ptrdiff_t in_stride = source.chroma_stride;
    if (wide) {
        in_u = wide_u_.get();
        in_v = wide_v_.get();
        in_stride = copy_stride_;
    } else if (is420 && in_place) {
        if (!chroma_copy_)
            chroma_copy_ = Allocate(2 * size_t(copy_stride_) * size_t(format.chroma_height()));
        const size_t plane = size_t(copy_stride_) * size_t(format.chroma_height());
        for (int32_t c = 0; c < format.chroma_height(); ++c) {
            std::memcpy(chroma_copy_.get() + c * copy_stride_, source.u + c * source.chroma_stride,
                        chroma_bytes);
            std::memcpy(chroma_copy_.get() + plane + c * copy_stride_,
                        source.v + c * source.chroma_stride, chroma_bytes);
        }
        in_u = chroma_copy_.get();
        in_v = chroma_copy_.get() + plane;
        in_stride = copy_stride_;
    }
    const auto chroma_in = [&](const uint8_t* plane, int32_t y) {
        return RowAt<Sample>(plane, in_stride, ChromaRowOf(format, y));
    };

    // In place: saved[k] holds the source of a written luma row (and, for
    // 4:2:2, its chroma), the row written last in saved[last % 2].
    int32_t last_saved = -1;
    const auto saved_row = [&](int32_t k) {
        uint8_t* at = saves_.get() + ptrdiff_t{k} * 3 * save_stride_;
        return PlanarDestRow<Sample>{reinterpret_cast<Sample*>(at),
                                     reinterpret_cast<Sample*>(at + save_stride_),
                                     reinterpret_cast<Sample*>(at + 2 * save_stride_)};
    };
    const auto source_row = [&](int32_t y) -> PlanarRow<Sample> {
        if (y == last_saved) {
            const PlanarDestRow<Sample> row = saved_row(y % 2);
            return {row.luma, row.u, row.v};
        }
        return {RowAt<Sample>(source.luma, source.luma_stride, y), chroma_in(in_u, y),
                chroma_in(in_v, y)};
    };
    // Rows that keep the source whole: those without a row above and below
    // (repair), or above the first painted one (check mode).
    const auto kept = [&](int32_t y) {
        return checkmode ? y < kFirstPaintedRow : y == 0 || y == height - 1;
    };

    // The 4:2:0 copies: for chroma row c those of its luma rows, k-th at
    // copy slot (c % 4, k); a chroma row is open from its first luma row to
    // its last, and at most three are open at once.
    constexpr int32_t kSlots = 4;
    struct Copies {
        const Sample* u[3];
        const Sample* v[3];
        bool changed;
    };
    Copies open[kSlots] = {};
    const auto copy_row = [&](int32_t plane, int32_t slot, int32_t k) {
        return reinterpret_cast<Sample*>(copies_.get() +
                                         ((plane * kSlots + slot) * 3 + k) * copy_stride_);
    };
    const ChromaRows siting = RowsOf(format.chroma);

    for (int32_t y = 0; y < height; ++y) {
        const int32_t c = ChromaRowOf(format, y);
        convert::LumaRows fed;
        int32_t k = 0;  // this row's place among its chroma row's
        if (is420) {
            fed = convert::LumaRowsFor(c, height, siting);
            while (fed.rows[size_t(k)] != y)
                ++k;
        }
        Copies& copies = open[c % kSlots];
        if (k == 0) copies.changed = false;

        // Where the row's chroma goes out: a copy, or the frame's own row.
        Sample* out_u = is420 ? copy_row(0, c % kSlots, k) : copy_row(0, 0, 0);
        Sample* out_v = is420 ? copy_row(1, c % kSlots, k) : copy_row(1, 0, 0);
        if (!is420 && !wide) {
            out_u = RowAt<Sample>(dest.u, dest.chroma_stride, y);
            out_v = RowAt<Sample>(dest.v, dest.chroma_stride, y);
        }
        const bool untouched = kept(y) || (!checkmode && row_selected[y] == 0);
        int32_t changed = 0;
        if (untouched) {
            if (!in_place) {
                std::memcpy(dest.luma + y * dest.luma_stride, source.luma + y * source.luma_stride,
                            luma_bytes);
                if (!is420) {
                    std::memcpy(dest.u + y * dest.chroma_stride,
                                source.u + y * source.chroma_stride, chroma_bytes);
                    std::memcpy(dest.v + y * dest.chroma_stride,
                                source.v + y * source.chroma_stride, chroma_bytes);
                }
            }
            out_u = const_cast<Sample*>(chroma_in(in_u, y));
            out_v = const_cast<Sample*>(chroma_in(in_v, y));
        } else {
            PlanarSourceRows<Sample> rows{source_row(y - 1 < 0 ? 0 : y - 1), source_row(y),
                                          source_row(y + 1 < height ? y + 1 : y)};
            if (in_place && !checkmode) {
                // The row's source, kept for the row below.
                const PlanarDestRow<Sample> save = saved_row(y % 2);
                std::memcpy(save.luma, rows.at.luma, luma_bytes);
                std::memcpy(save.u, rows.at.u, size_t(pairs) * sizeof(Sample));
                std::memcpy(save.v, rows.at.v, size_t(pairs) * sizeof(Sample));
                rows.at = {save.luma, save.u, save.v};
                last_saved = y;
            }
            const PlanarDestRow<Sample> out{RowAt<Sample>(dest.luma, dest.luma_stride, y), out_u,
                                            out_v};
            if constexpr (sizeof(Sample) == 1) {
                changed = checkmode ? output_.paint_row8(rows.at, marks.row(y), pairs, neutral,
                                                         painted, out)
                                    : output_.blend_row8(rows, marks.row(y), pairs, out);
            } else {
                changed = checkmode ? output_.paint_row16(rows.at, marks.row(y), pairs, neutral,
                                                          painted, out)
                                    : output_.blend_row16(rows, marks.row(y), pairs, out);
            }
            counts.changed += changed;
            if (wide) {
                Narrow411Row(out_u, pairs, RowAt<Sample>(dest.u, dest.chroma_stride, y));
                Narrow411Row(out_v, pairs, RowAt<Sample>(dest.v, dest.chroma_stride, y));
            }
        }
        if (!is420) continue;

        copies.u[k] = out_u;
        copies.v[k] = out_v;
        copies.changed |= changed != 0;
        if (k + 1 < fed.count) continue;
        // The chroma row's last luma row: out it goes. Copies that all came
        // through unchanged are the source row itself.
        Sample* row_u = RowAt<Sample>(dest.u, dest.chroma_stride, c);
        Sample* row_v = RowAt<Sample>(dest.v, dest.chroma_stride, c);
        if (!copies.changed) {
            if (!in_place) {
                std::memcpy(row_u, source.u + c * source.chroma_stride, chroma_bytes);
                std::memcpy(row_v, source.v + c * source.chroma_stride, chroma_bytes);
            }
        } else if constexpr (sizeof(Sample) == 1) {
            convert_.mean_rows(copies.u, fed.count, pairs, row_u);
            convert_.mean_rows(copies.v, fed.count, pairs, row_v);
        } else {
            convert_.mean_rows16(copies.u, fed.count, pairs, row_u);
            convert_.mean_rows16(copies.v, fed.count, pairs, row_v);
        }
    }
    return counts;
}

}  // namespace kestrova

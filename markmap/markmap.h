// The mark map: which macropixels of a frame start a comb region, belong to
// one, and are selected for repair. It is built from the source pixels and
// the filter's parameters alone; nothing carries from one frame to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "markmap/comb_score.h"
#include "markmap/marks.h"
#include "markmap/select.h"

namespace kestrova {

inline constexpr int32_t kMaxRows = 32768;

// Map rows start on this boundary and their stride is a multiple of it; the
// maps have this much zeroed slack before row 0 and after the last row, so
// that a vector load at any entry stays inside the buffer.
inline constexpr int32_t kMapAlignment = 64;
static_assert(kMapAlignment % kEntriesPerWord == 0, "a map row's bits fill whole words");

// Rows that ComputeScores hands the comb kernel at a time.
inline constexpr int32_t kCombBandRows = 32;

// What the stages know of the frame and the parameters; fixed for the life of
// a filter.
struct MarkMapSetup {
    int32_t mask_pitch = 0;  // macropixels per row: the entries each stage visits
    int32_t height = 0;      // rows
    int32_t pass1_sq = 0;    // seeds score above this
    int32_t pass2_sq = 0;    // regions grow over scores above this
    bool hysteresis = true;  // pass2 is not 0: grow regions; else every seed is one
    int32_t w = 4;           // widest gap closed inside a row
    bool checkmode = false;
};

// The kernels of the two families that build the map.
struct MarkMapKernels {
    CombKernels comb;
    SelectionKernels selection;
};

// The fastest kernels up to `level` that this CPU runs.
MarkMapKernels MarkMapKernelsFor(CpuLevel level);

// The maps, the span ring and the stages that work in them. The buffers are
// allocated once, sized from the setup; the stages allocate nothing.
class MarkMap {
  public:
    // Throws std::bad_alloc. Both maps start as zeros.
    MarkMap(const MarkMapSetup& setup, const MarkMapKernels& kernels);
    MarkMap(const MarkMap&) = delete;
    MarkMap& operator=(const MarkMap&) = delete;

    // The whole pipeline: scores and seeds, regions, gaps and the selection.
    // `source` is `height` rows of 4 * mask_pitch bytes (or more), `stride`
    // bytes apart.
    void Build(const uint8_t* source, ptrdiff_t stride);

    // The two steps of Build.
    void ComputeScores(const uint8_t* source, ptrdiff_t stride);
    void SelectRegions();

    // ComputeScores for a source that arrives in bands, packed from another
    // layout as it is needed: StartScores, then ScoreBand for rows 0 ..
    // scored_rows() - 1 in order, in bands of at most kCombBandRows rows.
    // `band` holds the source rows first .. first + rows + 1 (rows + 2 of
    // them), `stride` bytes apart, as Build's source holds them.
    int32_t scored_rows() const { return setup_.height > 2 ? setup_.height - 2 : 0; }
    void StartScores();
    void ScoreBand(const uint8_t* band, ptrdiff_t stride, int32_t first, int32_t rows);

    // Runs call(frame) on the selection's view of the maps and the span
    // ring, whose positions start at the ring's start: how SelectRegions
    // runs its kernel, and how the tests run the selection's stages one by
    // one (tests/support/select_stages.h).
    template <class Call>
    void Select(Call call) {
        SelectionFrame frame{marks(0),
                             grow(0),
                             map_stride_,
                             grow_bits_.get(),
                             region_bits_.get(),
                             repair_bits_.get(),
                             fill_bits_.get(),
                             fill_rows_.get(),
                             map_stride_ / kEntriesPerWord,
                             setup_.mask_pitch,
                             setup_.height,
                             setup_.w,
                             setup_.hysteresis,
                             setup_.checkmode,
                             span_ring_.get(),
                             span_ring_.get(),
                             span_ring_.get(),
                             row_selected_.get()};
        call(frame);
    }

    const MarkMapSetup& setup() const { return setup_; }
    int32_t map_stride() const { return map_stride_; }
    uint8_t* marks(int32_t row) { return MapRow(mark_map_, row); }
    const uint8_t* marks(int32_t row) const { return MapRow(mark_map_, row); }
    MarkRows mark_rows() const { return {marks(0), map_stride_, setup_.mask_pitch, setup_.height}; }
    // 1 where the macropixel's score is above pass2_sq, else 0.
    uint8_t* grow(int32_t row) { return MapRow(grow_map_, row); }
    const uint8_t* grow(int32_t row) const { return MapRow(grow_map_, row); }

    const Span* span_ring() const { return span_ring_.get(); }
    // How many macropixels of each row the selection made last selected
    // (MARK_REPAIR): `height` entries.
    const int32_t* row_selected() const { return row_selected_.get(); }

  private:
    struct Free {
        void operator()(void* p) const;
    };
    template <class T>
    using Buffer = std::unique_ptr<T[], Free>;
    template <class T>
    static Buffer<T> Allocate(size_t count);

    uint8_t* MapRow(const Buffer<uint8_t>& map, int32_t row) const {
        return map.get() + kMapAlignment + ptrdiff_t{row} * map_stride_;
    }

    const MarkMapSetup setup_;
    const MarkMapKernels kernels_;
    const int32_t map_stride_;

    // Both maps: `height` rows of map_stride bytes, 64-byte aligned, between
    // 64 bytes of slack; only the first mask_pitch bytes of a row are
    // entries, the rest and the slack stay 0. Rows height - 2 and height - 1
    // are never written and stay 0.
    //   mark_map: 0 or MARK_SEED after ComputeScores; 0, 1, 3 or 7 after
    //             SelectRegions.
    //   grow_map: 1 where the score is above pass2_sq, else 0 (ComputeScores).
    Buffer<uint8_t> mark_map_;
    Buffer<uint8_t> grow_map_;
    // Comb values of the last two rows scored, mask_pitch each: the newer
    // first. Zeros at the start of a frame, for the rows above it.
    Buffer<int32_t> comb_rows_;
    // The selection kernels' own bits of the grow map, region and repair
    // marks: map_stride / 64 words per row each.
    Buffer<uint64_t> grow_bits_;
    Buffer<uint64_t> region_bits_;
    Buffer<uint64_t> repair_bits_;
    // Their scratch for a fill: three planes of the same shape, all 0
    // between calls, and three int32_t per row.
    Buffer<uint64_t> fill_bits_;
    Buffer<int32_t> fill_rows_;
    Buffer<Span> span_ring_;        // kSpanRingSize runs, written before they are read
    Buffer<int32_t> row_selected_;  // height entries, written by SelectRegions
};

}  // namespace kestrova

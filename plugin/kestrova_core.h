// The filter's parameters, geometry and work buffers, and the stages that run
// on them. Nothing here knows the host: the stages take plain pointers to
// packed YUY2 rows and a row stride in bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kestrova {

// Bits of a mark byte. After the pipeline every byte is 0, 1, 3 or 7.
inline constexpr uint8_t MARK_SEED = 1;
inline constexpr uint8_t MARK_REGION = 2;
inline constexpr uint8_t MARK_REPAIR = 4;
inline constexpr uint8_t kRegionValue = MARK_SEED | MARK_REGION;
inline constexpr uint8_t kRepairValue = MARK_SEED | MARK_REGION | MARK_REPAIR;

// One run of macropixels x_first..x_last (inclusive) in one row, queued by the
// run of from_row. Coordinates are 16 bits, which bounds the geometry.
struct Span {
    int16_t x_first;
    int16_t x_last;
    int16_t row;
    int16_t from_row;
};

inline constexpr int kSpanRingSize = 1024;  // no test for full: older runs are overwritten
inline constexpr int32_t kMaxMacropixelsPerRow = 32768;
inline constexpr int32_t kMaxRows = 32768;

struct FilterParams {
    int32_t pass1 = 48;
    int32_t pass2 = 34;
    int32_t w = 4;
    bool checkmode = false;
};

// Squares a threshold in 64 bits and limits it to the largest 32-bit value.
int32_t SquareThreshold(int32_t pass);

// Returns null when a frame of width x height fits the filter, else why not.
const char* CheckGeometry(int32_t width, int32_t height);

class KestrovaCore {
  public:
    // Sizes the buffers from the geometry, which CheckGeometry must accept.
    // Throws std::bad_alloc when a buffer cannot be had.
    KestrovaCore(int32_t frame_width, int32_t frame_height, const FilterParams& params);
    ~KestrovaCore();
    KestrovaCore(const KestrovaCore&) = delete;
    KestrovaCore& operator=(const KestrovaCore&) = delete;

    // Thresholds for the next frame, from the stored parameters.
    void SquareThresholds();

    // One whole frame: the image bytes of `dest` become those of `source`
    // with the selection repaired, or painted in check mode. The two frames
    // must not overlap; each is read at its own stride.
    void FilterFrame(const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                     ptrdiff_t dest_stride);

    // Mark map: scores, seeds, regions, gaps and the final selection.
    void BuildMarkMap(const uint8_t* source, ptrdiff_t source_stride);
    // The steps after ComputeScores: regions, gap closing and selection.
    void SelectRegions();
    void ComputeScores(const uint8_t* source, ptrdiff_t source_stride, uint8_t* marks);
    void GrowRegion(int32_t x, int32_t row);
    void SpreadRepair(int32_t x, int32_t row);
    void PushScoreSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row);
    void PushRegionSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row);
    void CloseRowGaps(int32_t row);

    // Output: exactly one of the two runs per frame, on a copy of the source.
    void BlendMarked(const uint8_t* source, ptrdiff_t source_stride, uint8_t* dest,
                     ptrdiff_t dest_stride) const;
    void PaintMarks(uint8_t* dest, ptrdiff_t dest_stride) const;

    int32_t pass1;
    int32_t pass2;
    int32_t w;
    bool checkmode;
    int32_t pass1_sq = 0;
    int32_t pass2_sq = 0;
    int32_t width;
    int32_t height;
    int32_t row_bytes;    // bytes per frame row that belong to the image
    int32_t mask_pitch;   // macropixels per row: entries per row of both maps
    int32_t frame_bytes;  // rows rounded up to four bytes, times height
    std::unique_ptr<uint8_t[]> mark_map;
    std::unique_ptr<int32_t[]> score_map;
    std::unique_ptr<Span[]> span_ring;
    Span* ring_read = nullptr;
    Span* ring_write = nullptr;

  private:
    template <class Qualifies>
    void Fill(int32_t x, int32_t row, uint8_t bit, uint8_t value, Qualifies qualifies);
    template <class Qualifies>
    void PushSpans(int32_t x_start, int32_t x_end, int32_t row, int32_t from_row,
                   Qualifies qualifies);
    void Advance(Span*& position) const;
};

}  // namespace kestrova

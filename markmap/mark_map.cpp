// The mark map's buffers, and the stages on them through the chosen kernels.
#include <cstring>
#include <new>

#include "markmap/markmap.h"

namespace kestrova {

namespace {

// Rounds up to a multiple of kMapAlignment: a pitch of 360 gives 423 / 64 * 64 = 384, and 384
// stays 384.
int32_t MapStride(int32_t mask_pitch) {
    return (mask_pitch + kMapAlignment - 1) / kMapAlignment * kMapAlignment;
}

// One bit per map entry, a row's bits in whole 64-bit words.
size_t BitWords(int32_t map_stride, int32_t height) {
    return size_t(map_stride / kEntriesPerWord) * size_t(height);
}

}  // namespace

MarkMapKernels MarkMapKernelsFor(CpuLevel level) {
    return {CombKernelsFor(level), SelectionKernelsFor(level)};
}

// Memory from the aligned operator new[] must be released with the same alignment; a plain
// delete[] would be undefined.
void MarkMap::Free::operator()(void* p) const {
    ::operator delete[](p, std::align_val_t{kMapAlignment});
}

// Zeroed and 64-byte aligned; never empty, so that every buffer has an address.
template <class T>
MarkMap::Buffer<T> MarkMap::Allocate(size_t count) {
    const size_t bytes = count == 0 ? sizeof(T) : count * sizeof(T);
    void* p = ::operator new[](bytes, std::align_val_t{kMapAlignment});
    // operator new[] leaves the bytes indeterminate, yet the row above the frame in comb_rows_ is
    // read without ever being written.
    std::memset(p, 0, bytes);
    return Buffer<T>(static_cast<T*>(p));
}

MarkMap::MarkMap(const MarkMapSetup& setup, const MarkMapKernels& kernels)
    : setup_(setup),
      kernels_(kernels),
      map_stride_(MapStride(setup.mask_pitch)),
      mark_map_(Allocate<uint8_t>(size_t(map_stride_) * size_t(setup.height) + 2 * kMapAlignment)),
      grow_map_(Allocate<uint8_t>(size_t(map_stride_) * size_t(setup.height) + 2 * kMapAlignment)),
      comb_rows_(Allocate<int32_t>(2 * size_t(setup.mask_pitch))),
      grow_bits_(Allocate<uint64_t>(BitWords(map_stride_, setup.height))),
      region_bits_(Allocate<uint64_t>(BitWords(map_stride_, setup.height))),
      repair_bits_(Allocate<uint64_t>(BitWords(map_stride_, setup.height))),
      fill_bits_(Allocate<uint64_t>(3 * BitWords(map_stride_, setup.height))),
      fill_rows_(Allocate<int32_t>(3 * size_t(setup.height))),
      span_ring_(Allocate<Span>(kSpanRingSize)),
      row_selected_(Allocate<int32_t>(size_t(setup.height))) {}

// Scoring comes first because it overwrites the previous frame's marks with fresh seeds, which the
// selection then promotes in place.
void MarkMap::Build(const uint8_t* source, ptrdiff_t stride) {
    ComputeScores(source, stride);
    SelectRegions();
}

void MarkMap::SelectRegions() {
    Select([&](SelectionFrame& frame) { kernels_.selection.select_regions(frame); });
}

}  // namespace kestrova

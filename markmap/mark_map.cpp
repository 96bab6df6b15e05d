// The mark map's buffers.
#include <cstring>
#include <new>

#include "markmap/markmap.h"

namespace kestrova {

namespace {

int32_t MapStride(int32_t mask_pitch) {
    return (mask_pitch + kMapAlignment - 1) / kMapAlignment * kMapAlignment;
}

}  // namespace

void MarkMap::Free::operator()(void* p) const {
    ::operator delete[](p, std::align_val_t{kMapAlignment});
}

// Zeroed and 64-byte aligned; never empty, so that every buffer has an address.
template <class T>
MarkMap::Buffer<T> MarkMap::Allocate(size_t count) {
    const size_t bytes = count == 0 ? sizeof(T) : count * sizeof(T);
    void* p = ::operator new[](bytes, std::align_val_t{kMapAlignment});
    std::memset(p, 0, bytes);
    return Buffer<T>(static_cast<T*>(p));
}

MarkMap::MarkMap(const MarkMapSetup& setup, const CombKernels& comb)
    : setup_(setup),
      comb_(comb),
      map_stride_(MapStride(setup.mask_pitch)),
      mark_map_(Allocate<uint8_t>(size_t(map_stride_) * size_t(setup.height))),
      grow_map_(Allocate<uint8_t>(size_t(map_stride_) * size_t(setup.height))),
      comb_rows_(Allocate<int32_t>(4 * size_t(setup.mask_pitch))),
      span_ring_(Allocate<Span>(kSpanRingSize)),
      ring_read_(span_ring_.get()),
      ring_write_(span_ring_.get()) {}

MarkMap::~MarkMap() {
    mark_map_.reset();
    grow_map_.reset();
    comb_rows_.reset();
    span_ring_.reset();
}

}  // namespace kestrova

#include "host/frame_buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "host/host_error.h"

namespace host {

namespace {

class HostFrame final : public VideoFrame {
  public:
    HostFrame(uint8_t* data, int pitch, int row_size, int height)
        : VideoFrame(data, pitch, row_size, height) {}

  private:
    ~HostFrame() override { std::free(const_cast<uint8_t*>(GetReadPtr())); }
    void Free() override { delete this; }
};

}  // namespace

int AlignedPitch(int row_size, int align) {
    if (align <= 0) throw HostError("frame alignment must be positive");
    const int64_t pitch = (int64_t{row_size} + align - 1) / align * align;
    if (pitch > std::numeric_limits<int>::max()) throw HostError("frame row too large");
    return static_cast<int>(pitch);
}

PVideoFrame AllocateFrame(int row_size, int height, int pitch) {
    if (row_size < 0 || height < 0 || pitch < row_size) throw HostError("invalid frame geometry");
    // aligned_alloc wants a size that is a multiple of the alignment.
    const size_t bytes = size_t(pitch) * size_t(height);
    const size_t rounded =
        (bytes + kFrameBufferAlignment - 1) / kFrameBufferAlignment * kFrameBufferAlignment;
    void* data =
        std::aligned_alloc(kFrameBufferAlignment, rounded == 0 ? kFrameBufferAlignment : rounded);
    if (!data) throw HostError("out of memory allocating a frame");
    try {
        return PVideoFrame(new HostFrame(static_cast<uint8_t*>(data), pitch, row_size, height));
    } catch (...) {
        std::free(data);
        throw;
    }
}

}  // namespace host

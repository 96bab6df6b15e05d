#include "host/frame_buffer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "host/host_error.h"

namespace host {

namespace {

std::atomic<bool> g_guarded{KESTROVA_GUARDED_FRAMES_DEFAULT};

// The allocation behind a frame: the image, and around it the guard zones
// when guarded. `size` is a multiple of the alignment, as aligned_alloc wants.
struct Block {
    uint8_t* base;
    size_t size;
    size_t image_offset;
};

Block AllocateBlock(size_t image_bytes, bool guarded) {
    const size_t zones = guarded ? 2 * size_t{kGuardZoneBytes} : 0;
    const size_t rounded = (image_bytes + zones + kFrameBufferAlignment - 1) /
                           kFrameBufferAlignment * kFrameBufferAlignment;
    const size_t size = rounded == 0 ? kFrameBufferAlignment : rounded;
    void* base = std::aligned_alloc(kFrameBufferAlignment, size);
    if (!base) throw HostError("out of memory allocating a frame");
    return {static_cast<uint8_t*>(base), size, guarded ? size_t{kGuardZoneBytes} : 0};
}

class HostFrame final : public VideoFrame {
  public:
    HostFrame(const Block& block, bool guarded, int pitch, int row_size, int height)
        : VideoFrame(block.base + block.image_offset, pitch, row_size, height),
          block_(block),
          guarded_(guarded) {
        if (!guarded_) return;
        std::memset(block_.base, kGuardByte, block_.size);
        for (int y = 0; y < height; ++y)
            std::memset(Image() + size_t(y) * size_t(pitch), kPoisonByte, size_t(row_size));
    }

  private:
    ~HostFrame() override {
        if (guarded_) CheckGuards();
        std::free(block_.base);
    }
    void Free() override { delete this; }

    uint8_t* Image() const { return block_.base + block_.image_offset; }

    // Every byte outside the image must still be a guard byte; the first one
    // that is not ends the process, as nothing after it can be trusted.
    void CheckGuards() const {
        const uint8_t* image = Image();
        const size_t pitch = size_t(GetPitch()), row_size = size_t(GetRowSize());
        if (const uint8_t* bad = FirstWritten(block_.base, image))
            Report(std::to_string(image - bad) + " bytes before the image", *bad);
        for (int y = 0; y < GetHeight(); ++y) {
            const uint8_t* row = image + size_t(y) * pitch;
            if (const uint8_t* bad = FirstWritten(row + row_size, row + pitch))
                Report("byte " + std::to_string(bad - row) + " of row " + std::to_string(y) +
                           ", in its padding",
                       *bad);
        }
        const uint8_t* end = image + pitch * size_t(GetHeight());
        if (const uint8_t* bad = FirstWritten(end, block_.base + block_.size))
            Report(std::to_string(bad - end) + " bytes after the image", *bad);
    }

    static const uint8_t* FirstWritten(const uint8_t* first, const uint8_t* last) {
        for (const uint8_t* p = first; p < last; ++p)
            if (*p != kGuardByte) return p;
        return nullptr;
    }

    [[noreturn]] void Report(const std::string& where, uint8_t value) const {
        std::fprintf(stderr,
                     "host: a frame of %d rows of %d bytes, pitch %d, was written outside its "
                     "image: %s (0x%02x)\n",
                     GetHeight(), GetRowSize(), GetPitch(), where.c_str(), value);
        std::abort();
    }

    Block block_;
    bool guarded_;
};

}  // namespace

void SetGuardedFrames(bool on) {
    g_guarded = on;
}

bool GuardedFrames() {
    return g_guarded;
}

int AlignedPitch(int row_size, int align) {
    if (align <= 0) throw HostError("frame alignment must be positive");
    const int64_t pitch = (int64_t{row_size} + align - 1) / align * align;
    if (pitch > std::numeric_limits<int>::max()) throw HostError("frame row too large");
    return static_cast<int>(pitch);
}

PVideoFrame AllocateFrame(int row_size, int height, int pitch) {
    if (row_size < 0 || height < 0 || pitch < row_size) throw HostError("invalid frame geometry");
    const bool guarded = g_guarded;
    const Block block = AllocateBlock(size_t(pitch) * size_t(height), guarded);
    try {
        return PVideoFrame(new HostFrame(block, guarded, pitch, row_size, height));
    } catch (...) {
        std::free(block.base);
        throw;
    }
}

}  // namespace host

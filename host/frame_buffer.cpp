#include "host/frame_buffer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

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
    if (!base) throw OutOfMemory("out of memory allocating a frame");
    return {static_cast<uint8_t*>(base), size, guarded ? size_t{kGuardZoneBytes} : 0};
}

class HostFrame;

}  // namespace

// The released frames of a pool, kept for reuse while the pool lives.
struct FramePool::Shelf {
    std::vector<HostFrame*> frames;
    bool open = true;
};

namespace {

class HostFrame final : public VideoFrame {
  public:
    HostFrame(const Block& block, bool guarded, int pitch, int row_size, int height,
              std::shared_ptr<FramePool::Shelf> shelf)
        : VideoFrame(block.base + block.image_offset, pitch, row_size, height),
          block_(block),
          guarded_(guarded),
          shelf_(std::move(shelf)) {
        if (!guarded_) return;
        std::memset(block_.base, kGuardByte, block_.size);
        Poison();
    }
    ~HostFrame() override { std::free(block_.base); }

    bool Fits(int row_size, int height, int pitch, bool guarded) const {
        return GetRowSize() == row_size && GetHeight() == height && GetPitch() == pitch &&
               guarded_ == guarded;
    }
    // Before a reuse: whatever the last user wrote must not pass for output.
    void Poison() {
        if (!guarded_) return;
        for (int y = 0; y < GetHeight(); ++y)
            std::memset(Image() + size_t(y) * size_t(GetPitch()), kPoisonByte,
                        size_t(GetRowSize()));
    }

  private:
    void Free() override {
        if (guarded_) CheckGuards();
        if (shelf_ && shelf_->open)
            shelf_->frames.push_back(this);
        else
            delete this;
    }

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

    // Compared a zone's worth at a time, then byte by byte where one differs:
    // every frame freed is checked, and sanitized builds check each byte read.
    static const uint8_t* FirstWritten(const uint8_t* first, const uint8_t* last) {
        static constexpr auto kGuards = [] {
            std::array<uint8_t, kGuardZoneBytes> guards{};
            guards.fill(kGuardByte);
            return guards;
        }();
        while (first < last) {
            const size_t n = std::min(size_t(last - first), kGuards.size());
            if (std::memcmp(first, kGuards.data(), n) != 0) break;
            first += n;
        }
        for (; first < last; ++first)
            if (*first != kGuardByte) return first;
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
    std::shared_ptr<FramePool::Shelf> shelf_;  // null: freed when released
};

PVideoFrame NewFrame(int row_size, int height, int pitch, std::shared_ptr<FramePool::Shelf> shelf) {
    if (row_size < 0 || height < 0 || pitch < row_size) throw HostError("invalid frame geometry");
    const bool guarded = g_guarded;
    const Block block = AllocateBlock(size_t(pitch) * size_t(height), guarded);
    try {
        return PVideoFrame(
            new HostFrame(block, guarded, pitch, row_size, height, std::move(shelf)));
    } catch (...) {
        std::free(block.base);
        throw;
    }
}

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
    return NewFrame(row_size, height, pitch, nullptr);
}

FramePool::FramePool() : shelf_(std::make_shared<Shelf>()) {}

// Frames still in use hold the shelf and are freed as they are released.
FramePool::~FramePool() {
    shelf_->open = false;
    for (HostFrame* frame : std::exchange(shelf_->frames, {}))
        delete frame;
}

PVideoFrame FramePool::Get(int row_size, int height, int pitch) {
    std::vector<HostFrame*>& frames = shelf_->frames;
    const bool guarded = g_guarded;
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        HostFrame* frame = *it;
        if (!frame->Fits(row_size, height, pitch, guarded)) continue;
        frames.erase(it);
        frame->Poison();
        return PVideoFrame(frame);
    }
    return NewFrame(row_size, height, pitch, shelf_);
}

}  // namespace host

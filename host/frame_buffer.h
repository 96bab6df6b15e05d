// Frames owned by the host: one aligned allocation per frame, made afresh or
// reused through a pool.
#pragma once

#include <cstdint>
#include <memory>

#include "plugin_api/plugin_api.h"

namespace host {

inline constexpr int kFrameBufferAlignment = 64;

// Guarded frames, for the tests and the sanitizer build. The bytes before
// and after a frame's image and the padding at the end of each row hold
// kGuardByte, and are checked when the frame is freed: a write outside the
// image ends the process with a message naming the frame's geometry and the
// byte. The image starts as kPoisonByte, so that bytes nobody wrote show.
// Unguarded frames are a plain allocation whose contents are unspecified.
inline constexpr uint8_t kGuardByte = 0xFD;
inline constexpr uint8_t kPoisonByte = 0xCD;
inline constexpr int kGuardZoneBytes = 256;  // before and after the image

// Applies to the frames allocated from then on. The default is on in the
// sanitizer build, off otherwise.
void SetGuardedFrames(bool on);
bool GuardedFrames();

// A writable frame of `height` rows of `row_size` bytes, `pitch` bytes apart
// (pitch >= row_size). The image is aligned to 64 bytes; what it holds is
// unspecified (kPoisonByte when guarded), as every frame is written before
// it is read.
PVideoFrame AllocateFrame(int row_size, int height, int pitch);

// `row_size` rounded up to a multiple of `align` (a positive number).
int AlignedPitch(int row_size, int align);

// Frames handed out again once their last reference has gone, so that a
// stream of frames of one geometry allocates only as many frames as are alive
// at once, and touches no new memory after that. A pool and its frames belong
// to one thread at a time. A frame released after its pool has gone is freed.
class FramePool {
  public:
    FramePool();
    ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // As AllocateFrame, reusing a released frame of this geometry when there
    // is one. Guarded frames are checked as they are released and poisoned
    // again as they are reused.
    PVideoFrame Get(int row_size, int height, int pitch);

    struct Shelf;

  private:
    std::shared_ptr<Shelf> shelf_;
};

}  // namespace host

// Frames owned by the host: one aligned allocation per frame.
#pragma once

#include "host/plugin_api.h"

namespace host {

inline constexpr int kFrameBufferAlignment = 64;

// A writable frame of `height` rows of `row_size` bytes, `pitch` bytes apart
// (pitch >= row_size). The buffer is aligned to 64 bytes; what it holds is
// unspecified, as every frame is written before it is read.
PVideoFrame AllocateFrame(int row_size, int height, int pitch);

// `row_size` rounded up to a multiple of `align` (a positive number).
int AlignedPitch(int row_size, int align);

}  // namespace host

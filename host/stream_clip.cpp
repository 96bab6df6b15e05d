/*
 * Serves only the frame last set, and raises a script error for other numbers or without one.
 */
#include "host/stream_clip.h"

namespace host {

PVideoFrame StreamClip::GetFrame(int n, IScriptEnvironment* env) {
    if (n != current_number_ || !current_)
        env->ThrowError("frame %d is not available: the stream is read in order (at frame %d)", n,
                        current_number_);
    return current_;
}

}  // namespace host

/*
 * Serves frames, field order and audio straight from vectors handed over at construction, and logs
 * each frame number asked for so that callers can inspect the order.
 */
#include "host/memory_clip.h"

#include <algorithm>
#include <cstring>

namespace host {

MemoryClip::MemoryClip(const VideoInfo& vi, std::vector<PVideoFrame> frames,
                       std::vector<bool> parity, std::vector<uint8_t> audio)
    : vi_(vi), frames_(std::move(frames)), parity_(std::move(parity)), audio_(std::move(audio)) {
    // The frame count follows the vector, whatever the given vi says.
    vi_.num_frames = static_cast<int>(frames_.size());
}

PVideoFrame MemoryClip::GetFrame(int n, IScriptEnvironment* env) {
    // Recorded before the range check, so refused requests are logged too.
    requests_.push_back(n);
    if (n < 0 || size_t(n) >= frames_.size())
        env->ThrowError("MemoryClip: frame %d is outside 0 .. %d", n, vi_.num_frames - 1);
    return frames_[size_t(n)];
}

bool MemoryClip::GetParity(int n) {
    return n >= 0 && size_t(n) < parity_.size() && parity_[size_t(n)];
}

void MemoryClip::GetAudio(void* buf, int64_t start, int64_t count, IScriptEnvironment*) {
    const int64_t sample_bytes = vi_.BytesPerAudioSample();
    if (count <= 0 || sample_bytes == 0) return;
    auto* out = static_cast<uint8_t*>(buf);
    std::memset(out, 0, size_t(count * sample_bytes));
    const int64_t held = int64_t(audio_.size()) / sample_bytes;
    // With 100 samples held, start -10 and count 30 copy samples 0 to 19 to offset 10; the rest
    // stays zero.
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + count, held);
    if (first < last)
        std::memcpy(out + (first - start) * sample_bytes, audio_.data() + first * sample_bytes,
                    size_t((last - first) * sample_bytes));
}

}  // namespace host

// A clip whose frames, parity and audio are held in memory.
#pragma once

#include <cstddef>
#include <vector>

#include "plugin_api/plugin_api.h"

namespace host {

class MemoryClip final : public IClip {
  public:
    // `parity` gives each frame's field order (true: top field first); a
    // shorter vector leaves the rest false. `audio` holds interleaved samples
    // of vi.BytesPerAudioSample() bytes.
    MemoryClip(const VideoInfo& vi, std::vector<PVideoFrame> frames, std::vector<bool> parity = {},
               std::vector<uint8_t> audio = {});

    PVideoFrame GetFrame(int n, IScriptEnvironment* env) override;
    bool GetParity(int n) override;
    // Samples outside the clip read as silence.
    void GetAudio(void* buf, int64_t start, int64_t count, IScriptEnvironment* env) override;
    const VideoInfo& GetVideoInfo() override { return vi_; }

    // Frame numbers in the order they were asked for.
    const std::vector<int>& requests() const { return requests_; }
    const PVideoFrame& frame(int n) const { return frames_.at(size_t(n)); }

  private:
    VideoInfo vi_;
    std::vector<PVideoFrame> frames_;
    std::vector<bool> parity_;
    std::vector<uint8_t> audio_;
    std::vector<int> requests_;
};

}  // namespace host

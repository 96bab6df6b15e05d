// A clip fed one frame at a time by its reader, for sources that can only be
// read in order (a pipe): it serves the frame it was last given.
#pragma once

#include "plugin_api/plugin_api.h"

namespace host {

class StreamClip final : public IClip {
  public:
    // The parity of every frame is the field order of vi.image_type.
    explicit StreamClip(const VideoInfo& vi) : vi_(vi) {}

    void SetFrame(int n, PVideoFrame frame) {
        current_number_ = n;
        current_ = std::move(frame);
    }

    PVideoFrame GetFrame(int n, IScriptEnvironment* env) override;
    bool GetParity(int) override { return (vi_.image_type & IT_TFF) != 0; }
    void GetAudio(void*, int64_t, int64_t, IScriptEnvironment*) override {}
    const VideoInfo& GetVideoInfo() override { return vi_; }

  private:
    VideoInfo vi_;
    int current_number_ = -1;
    PVideoFrame current_;
};

}  // namespace host

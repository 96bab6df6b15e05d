// A clip fed one frame at a time by its reader, for sources that can only be
// read in order (a pipe): it serves the frame it was last given.
#pragma once

#include "host/plugin_api.h"

namespace host {

class StreamClip final : public IClip {
  public:
    StreamClip(const VideoInfo& vi, bool top_field_first)
        : vi_(vi), top_field_first_(top_field_first) {}

    void SetFrame(int n, PVideoFrame frame) {
        current_number_ = n;
        current_ = std::move(frame);
    }

    PVideoFrame GetFrame(int n, IScriptEnvironment* env) override;
    bool GetParity(int) override { return top_field_first_; }
    void GetAudio(void*, int64_t, int64_t, IScriptEnvironment*) override {}
    const VideoInfo& GetVideoInfo() override { return vi_; }

  private:
    VideoInfo vi_;
    bool top_field_first_;
    int current_number_ = -1;
    PVideoFrame current_;
};

}  // namespace host

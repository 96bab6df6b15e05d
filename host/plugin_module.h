// A loaded plugin module, unloaded when the last holder lets go.
#pragma once

#include <memory>
#include <string>

#include "loader/shared_library.h"
#include "plugin_api/plugin_api.h"

namespace host {

class PluginModule {
  public:
    // Loads the module at `path` and finds its entry point. Throws HostError
    // naming the path when either fails.
    static std::shared_ptr<PluginModule> Open(const std::string& path);

    const std::string& path() const { return path_; }
    PluginInitFunc entry() const { return entry_; }

  private:
    explicit PluginModule(const std::string& path);

    std::string path_;
    loader::SharedLibrary library_;
    PluginInitFunc entry_;
};

// A clip made by a plugin, wrapped so that the module stays loaded while the
// clip lives: the clip is released before the module.
class PluginClip final : public IClip {
  public:
    PluginClip(std::shared_ptr<const PluginModule> module, PClip clip);

    int GetVersion() override { return clip_->GetVersion(); }
    PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
        return clip_->GetFrame(n, env);
    }
    bool GetParity(int n) override { return clip_->GetParity(n); }
    void GetAudio(void* buf, int64_t start, int64_t count, IScriptEnvironment* env) override {
        clip_->GetAudio(buf, start, count, env);
    }
    const VideoInfo& GetVideoInfo() override { return clip_->GetVideoInfo(); }

    IClip* inner() const { return clip_.get(); }

  private:
    std::shared_ptr<const PluginModule> module_;
    PClip clip_;
};

}  // namespace host

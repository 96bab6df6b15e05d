// The stand-in frame server's script environment: the function table, calls
// with argument binding, errors and frame allocation.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/frame_buffer.h"
#include "host/signature.h"
#include "plugin_api/plugin_api.h"

namespace host {

class PluginModule;

class ScriptEnvironment final : public IScriptEnvironment {
  public:
    ScriptEnvironment();
    ~ScriptEnvironment();
    ScriptEnvironment(const ScriptEnvironment&) = delete;
    ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

    // Loads a plugin module and runs its entry point once. Throws HostError.
    void LoadPlugin(const std::string& path);

    // Calls a script function. names[i] names args[i], or is null (or absent)
    // for a positional argument. Throws HostError.
    AVSValue Invoke(std::string_view name, std::span<const AVSValue> args,
                    std::span<const char* const> names = {});

    // The registered signature of a function, or null.
    const std::string* FunctionSignature(std::string_view name) const;

    // Every new frame's pitch is also a multiple of this (default 1, any
    // positive number), so that frames can be made with pitches other than
    // their row size.
    void SetPitchAlignment(int align) { pitch_alignment_ = align; }

    void AddFunction(const char* name, const char* params, ApplyFunc apply,
                     void* user_data) override;
    [[noreturn]] void ThrowError(const char* format, ...) override
        __attribute__((format(printf, 2, 3)));
    PVideoFrame NewVideoFrame(const VideoInfo& vi, int align) override;

  private:
    struct Function {
        std::string signature;
        std::vector<Parameter> parameters;
        ApplyFunc apply;
        void* user_data;
        std::shared_ptr<const PluginModule> module;  // null for the host's own
    };

    std::map<std::string, Function, std::less<>> functions_;
    std::shared_ptr<const PluginModule> loading_;  // the module whose entry point runs
    int pitch_alignment_ = 1;
    FramePool frames_;  // new frames come from here and go back when released
};

}  // namespace host

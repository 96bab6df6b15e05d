// A plugin whose Kestrova passes frames through until frame 3, for which it
// raises a script error: the command's handling of a filter that fails
// part-way through a stream.
#include "plugin_api/plugin_api.h"

namespace {

constexpr int kFailingFrame = 3;

class FailingClip final : public GenericVideoFilter {
  public:
    explicit FailingClip(PClip clip) : GenericVideoFilter(std::move(clip)) {}

    PVideoFrame GetFrame(int n, IScriptEnvironment* env) override {
        if (n == kFailingFrame) env->ThrowError("failing plugin: frame %d cannot be made", n);
        return child->GetFrame(n, env);
    }
};

AVSValue CreateFailing(AVSValue args, void*, IScriptEnvironment*) {
    return new FailingClip(args[0].AsClip());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const char* AvisynthPluginInit(
    IScriptEnvironment* env) __asm__("_AvisynthPluginInit");

const char* AvisynthPluginInit(IScriptEnvironment* env) {
    env->AddFunction("Kestrova", "c[pass1]i[pass2]i[w]i[checkmode]b", CreateFailing, nullptr);
    return nullptr;
}

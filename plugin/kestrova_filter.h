// The filter as the host sees it: a clip built on the input clip.
#pragma once

#include "core/kestrova_core.h"
#include "plugin_api/plugin_api.h"

namespace kestrova {

inline constexpr const char* kFunctionName = "Kestrova";
inline constexpr const char* kSignature = "c[pass1]i[pass2]i[w]i[checkmode]b";
inline constexpr int kFrameAlign = 8;

class KestrovaFilter final : public GenericVideoFilter, public KestrovaCore {
  public:
    // Refuses a clip that is not YUY2 or too large, through env->ThrowError.
    KestrovaFilter(PClip clip, const FilterParams& filter_params, IScriptEnvironment* env);

    PVideoFrame GetFrame(int n, IScriptEnvironment* env) override;
};

// The create function of the script function Kestrova: args holds the clip
// and the four optional parameters in signature order.
AVSValue CreateKestrova(AVSValue args, void* user_data, IScriptEnvironment* env);

}  // namespace kestrova

// The module's one export, under the name the host looks for.
extern "C" __attribute__((visibility("default"))) const char* AvisynthPluginInit(
    IScriptEnvironment* env) __asm__("_AvisynthPluginInit");

// The plugin's entry point: VapourSynth finds it by name, and it registers
// the functions kestrova.Kestrova and kestrova.Analyze.
#include <VapourSynth4.h>

#include <new>
#include <string>

#include "vapoursynth/vs_filter.h"

namespace {

constexpr int kVersionMajor = KESTROVA_VERSION_MAJOR;
constexpr int kVersionMinor = KESTROVA_VERSION_MINOR;

}  // namespace

VS_EXTERNAL_API(void) VapourSynthPluginInit2(VSPlugin* plugin, const VSPLUGINAPI* vspapi) {
    // API 4 has no field for a licence: the name, which core.plugins() and
    // vspipe's plugin listings show, says it.
    vspapi->configPlugin("org.kestrova.kestrova", "kestrova", "Kestrova comb remover (MIT licence)",
                         VS_MAKE_VERSION(kVersionMajor, kVersionMinor), VAPOURSYNTH_API_VERSION, 0,
                         plugin);
    // Nothing may unwind into VapourSynth: without memory for the argument
    // lists the plugin is loaded without its functions.
    try {
        vspapi->registerFunction(kestrova_vs::kFunctionName,
                                 kestrova_vs::FunctionArguments(false).c_str(), "clip:vnode;",
                                 kestrova_vs::CreateKestrova, nullptr, plugin);
        vspapi->registerFunction(kestrova_vs::kAnalyzeName,
                                 kestrova_vs::FunctionArguments(true).c_str(), "clip:vnode;",
                                 kestrova_vs::CreateAnalyze, nullptr, plugin);
    } catch (const std::bad_alloc&) {
    }
}

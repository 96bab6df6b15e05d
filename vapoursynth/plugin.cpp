// The plugin's entry point: VapourSynth finds it by name, and it registers
// the one function, kestrova.Kestrova.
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
    // list the plugin is loaded without its function.
    try {
        const std::string arguments = kestrova_vs::FunctionArguments();
        vspapi->registerFunction(kestrova_vs::kFunctionName, arguments.c_str(), "clip:vnode;",
                                 kestrova_vs::CreateKestrova, nullptr, plugin);
    } catch (const std::bad_alloc&) {
    }
}

// The built module, loaded through the host as a frame server would.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/plugin_module.h"
#include "host/script_environment.h"
#include "plugin/kestrova_filter.h"

namespace testing_support {

struct LoadedModule {
    host::ScriptEnvironment env;

    LoadedModule() { env.LoadPlugin(KESTROVA_MODULE_PATH); }

    // Kestrova(clip, name = value, ...).
    PClip Kestrova(const PClip& clip,
                   std::initializer_list<std::pair<const char*, AVSValue>> named = {}) {
        std::vector<AVSValue> args{clip};
        std::vector<const char*> names{nullptr};
        for (const auto& [name, value] : named) {
            names.push_back(name);
            args.push_back(value);
        }
        return env.Invoke("Kestrova", args, names).AsClip();
    }
};

// The filter object inside the host's wrapper of a plugin's clip.
inline const kestrova::KestrovaFilter& FilterOf(const PClip& clip) {
    const auto* wrapper = dynamic_cast<const host::PluginClip*>(clip.get());
    return *static_cast<const kestrova::KestrovaFilter*>(wrapper->inner());
}

}  // namespace testing_support

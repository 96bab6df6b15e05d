// The built module, loaded through the host as a frame server would.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/script_environment.h"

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

}  // namespace testing_support

/*
 * Opens a plugin library and resolves its versioned entry point, turning either failure into a
 * HostError; shared ownership ties the library to the clips wrapped here.
 */
#include "host/plugin_module.h"

#include "host/host_error.h"

namespace host {

std::shared_ptr<PluginModule> PluginModule::Open(const std::string& path) {
    try {
        // The constructor is private, so make_shared could not call it.
        return std::shared_ptr<PluginModule>(new PluginModule(path));
    } catch (const loader::LoadError& error) {
        throw HostError("cannot load plugin \"" + path + "\": " + error.what());
    }
}

PluginModule::PluginModule(const std::string& path)
    : path_(path),
      library_(path, loader::SharedLibrary::Unload::kWhenClosed),
      entry_(reinterpret_cast<PluginInitFunc>(
          library_.Symbol(kPluginEntryName, kPluginEntryVersion))) {
    // library_ is already constructed, so throwing here closes it again; Open catches only
    // LoadError and lets this error through unchanged.
    if (!entry_)
        throw HostError("plugin \"" + path + "\" has no entry point " + kPluginEntryName + "@" +
                        kPluginEntryVersion);
}

PluginClip::PluginClip(std::shared_ptr<const PluginModule> module, PClip clip)
    : module_(std::move(module)), clip_(std::move(clip)) {}

}  // namespace host

#include "host/plugin_module.h"

#include <dlfcn.h>

#include <mutex>

#include "host/host_error.h"

namespace host {

namespace {

// Loading and unloading take turns, whichever thread's environment does it:
// dlerror's message is per thread, but one thread's load must not watch
// another's unload of the same module half done.
std::mutex g_loading;

}  // namespace

std::shared_ptr<PluginModule> PluginModule::Open(const std::string& path) {
    // A bare file name would make dlopen search the library path instead.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    const std::lock_guard lock(g_loading);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw HostError("cannot load plugin \"" + path + "\": " + (why ? why : "unknown error"));
    }
    void* symbol = dlvsym(handle, kPluginEntryName, kPluginEntryVersion);
    if (!symbol) {
        dlclose(handle);
        throw HostError("plugin \"" + path + "\" has no entry point " + kPluginEntryName + "@" +
                        kPluginEntryVersion);
    }
    return std::shared_ptr<PluginModule>(
        new PluginModule(path, handle, reinterpret_cast<PluginInitFunc>(symbol)));
}

PluginModule::PluginModule(std::string path, void* handle, PluginInitFunc entry_point)
    : path_(std::move(path)), handle_(handle), entry_(entry_point) {}

PluginModule::~PluginModule() {
    const std::lock_guard lock(g_loading);
    dlclose(handle_);
}

PluginClip::PluginClip(std::shared_ptr<const PluginModule> module, PClip clip)
    : module_(std::move(module)), clip_(std::move(clip)) {}

}  // namespace host

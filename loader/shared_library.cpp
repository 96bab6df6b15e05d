#include "loader/shared_library.h"

#include <dlfcn.h>

#include <mutex>

namespace loader {

namespace {

// dlerror's message is per thread, but one thread's load must not watch
// another's close of the same library half done.
std::mutex g_loading;

}  // namespace

SharedLibrary::SharedLibrary(const std::string& path, Unload unload) {
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    const int flags = RTLD_NOW | RTLD_LOCAL | (unload == Unload::kNever ? RTLD_NODELETE : 0);
    const std::lock_guard lock(g_loading);
    handle_ = dlopen(file.c_str(), flags);
    if (!handle_) {
        const char* why = dlerror();
        throw LoadError(why ? why : "unknown error");
    }
}

SharedLibrary::~SharedLibrary() {
    const std::lock_guard lock(g_loading);
    dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name, const char* version) const {
    return dlvsym(handle_, name, version);
}

}  // namespace loader

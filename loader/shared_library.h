// A shared library loaded at run time (dlopen(3)), closed when its handle
// goes: the one way the host loads a plugin and the command its media
// module.
#pragma once

#include <stdexcept>
#include <string>

namespace loader {

// A library that could not be loaded; what() is the dynamic linker's reason.
class LoadError : public std::runtime_error {
  public:
    explicit LoadError(const std::string& message) : std::runtime_error(message) {}
};

class SharedLibrary {
  public:
    // Whether closing the handle may unload the library: kNever keeps its
    // code and data (RTLD_NODELETE) to the end of the process, for a library
    // whose objects or exceptions may outlive the handle.
    enum class Unload { kWhenClosed, kNever };

    // Loads `path` with its symbols bound now and kept local to it. A path
    // without a slash is a file of the working directory, never one the
    // library path finds. Loads and closes take turns across threads.
    // Throws LoadError.
    SharedLibrary(const std::string& path, Unload unload);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The address of `name` at symbol version `version`, or nullptr where
    // the library has none.
    void* Symbol(const char* name, const char* version) const;

  private:
    void* handle_;
};

}  // namespace loader

// The run-time loader's handle: where it looks for a library, and whether
// closing it unloads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "loader/shared_library.h"

namespace {

using loader::SharedLibrary;

bool IsLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(SharedLibrary, UnloadsWhenClosedUnlessToldNever) {
    const char* path = KESTROVA_NO_ENTRY_MODULE_PATH;
    ASSERT_FALSE(IsLoaded(path));
    {
        const SharedLibrary library(path, SharedLibrary::Unload::kWhenClosed);
        EXPECT_TRUE(IsLoaded(path));
    }
    EXPECT_FALSE(IsLoaded(path));
    { const SharedLibrary library(path, SharedLibrary::Unload::kNever); }
    EXPECT_TRUE(IsLoaded(path));
}

// A bare name is a file of the working directory, never a library the
// library path finds (as libm.so.6 would be).
TEST(SharedLibrary, LooksForABareNameInTheWorkingDirectory) {
    EXPECT_THROW(SharedLibrary("libm.so.6", SharedLibrary::Unload::kWhenClosed), loader::LoadError);
}

}  // namespace

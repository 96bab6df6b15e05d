# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu compilers,
# against the arm64 multiarch libraries (dpkg --add-architecture arm64). The
# programs it makes run here under qemu-aarch64, which CMake and CTest use to
# run them (test discovery included).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The library architecture makes find_package and find_library look in
# lib/aarch64-linux-gnu, where the multiarch packages put their files; the
# C library and the compiler's own come with the cross compiler.
#
# The emulator finds the loader and the C and C++ libraries of the arm64
# multiarch packages (libc6:arm64, libstdc++6:arm64) where an arm64 system
# has them, so it needs no -L: Debian 12's qemu-aarch64 (7.2) given
# -L /usr/aarch64-linux-gnu hangs in a new thread or a forked child, and the
# tests and the command start both.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# The module's link needs lld (plugin/CMakeLists.txt). The cross gcc looks for
# it only in its own folders, as ld.lld, or on PATH as
# aarch64-linux-gnu-ld.lld; the host's lld links aarch64 too, so a link to it
# in the build tree, given to gcc with -B, serves.
find_program(KESTROVA_HOST_LLD ld.lld REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cross-lld)
file(CREATE_LINK ${KESTROVA_HOST_LLD} ${CMAKE_BINARY_DIR}/cross-lld/ld.lld SYMBOLIC)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-B${CMAKE_BINARY_DIR}/cross-lld/")
endforeach()

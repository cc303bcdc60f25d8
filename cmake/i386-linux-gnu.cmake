# 32-bit x86 Linux on a 64-bit Debian host: the multilib gcc with -m32, and the i386
# packages' libraries (libgtest-dev:i386, libbenchmark-dev:i386) found through their
# multiarch directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Makes find_package() look in /usr/lib/i386-linux-gnu/cmake first; the x86_64 configs
# beside them are then refused by their own pointer-size check.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

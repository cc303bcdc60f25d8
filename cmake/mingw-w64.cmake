# What both Windows toolchain files share, once they have named the system and the
# compilers' target triple (SHALVEK_MINGW_TRIPLE): MinGW-w64 cross compilers of Debian,
# and wine to run what they build.

# The compilers of the POSIX thread model: GoogleTest needs std::mutex, which the win32
# model's C++ library lacks. Whatever uses no thread (the plugin) needs no winpthread.
set(CMAKE_C_COMPILER ${SHALVEK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SHALVEK_MINGW_TRIPLE}-g++-posix)

# The C++ runtime, libgcc, winpthread and the stack protector's runtime linked into
# every program: neither wine's prefix nor an admin's machine has MinGW's DLLs. The
# plugin DLLs ask for the same themselves (plugin/CMakeLists.txt); other modules, the
# DLL check's probes among them, link as they say.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries, headers and packages from the cross compiler's tree only, never the build
# machine's; programs (bash, python3, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SHALVEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test program starts under wine, in a wine prefix of the build's own, so that no
# build shares state with another or with the user's ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)

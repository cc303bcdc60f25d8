// What the stand-in hosts do differently on Linux and on Windows: loading a plugin file,
// telling whether the plugin's memory may be written, reading which architecture a file
// is built for. Everything else in the stand-in and the simulator is one code for both.
#ifndef SHALVEK_SIM_PLATFORM_H
#define SHALVEK_SIM_PLATFORM_H

#include <string>

namespace standin {
namespace platform {

// The file name ending of a loadable plugin here.
extern const char kLibrarySuffix[];

// A loaded private copy of a plugin file.
struct Library;

// Loads a private copy of the file (the loader shares one instance per file, so only a
// new file gives fresh per-client tables). Returns null and fills *error with a message
// naming the file when it cannot be copied or loaded.
Library* load_library(const std::string& path, std::string* error);
// The address of a symbol the library exports, or null.
void* find_symbol(Library* library, const char* name);
// Unloads the library and removes whatever is left of its copy.
void close_library(Library* library);

// False, with *error naming the file and both architectures, when the file is a plugin
// built for another architecture than this program. A file that cannot be read or is of
// no known format is left to the loader, whose message says so.
bool check_architecture(const std::string& path, std::string* error);

// Whether the bytes at p may be written.
bool writable(const void* p);

}  // namespace platform
}  // namespace standin

#endif

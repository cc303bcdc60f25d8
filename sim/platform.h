// What the stand-in hosts and the simulator do differently on Linux and on Windows:
// loading a plugin file, telling whether the plugin's memory may be written, reading
// which architecture a file is built for, finding the program's own folder.
// Everything else in the stand-in and the simulator is one code for both.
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

// Whether the bytes at p may be written, found without writing to them and without
// /proc, which a chroot or a container may lack.
enum class Memory { Writable, ReadOnly, Unknown };
Memory writable(const void* p);

// Whether p points into a file the process has loaded (the program or a library): a
// text there may be read, where any other address could be anything.
bool in_loaded_file(const void* p);

// The folder this program's own file is in, ending in a separator, for the files a
// release packs beside it; argv0 is the name it was started by. Empty when it cannot be
// told, with *why saying what was tried.
std::string program_folder(const char* argv0, std::string* why);

// Standard input, output and error passed as bytes. Windows' text mode would read CR LF
// as LF and stop at a Ctrl-Z, and write each LF as CR LF: the simulator would then read
// and write otherwise than on Linux.
void binary_standard_streams();

}  // namespace platform
}  // namespace standin

#endif

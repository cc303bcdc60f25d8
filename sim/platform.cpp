#include "platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#endif

namespace standin {
namespace platform {

namespace {

// The first bytes of a file, as many as it has up to size; a file that cannot be read
// gives none.
size_t read_head(const std::string& path, unsigned char* head, size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount());
}

std::string other_architecture(const std::string& path, const char* file, const char* own) {
    return path + ": a " + file + " plugin; this program is " + own + " and loads " + own +
           " plugins only: use the shalvek-sim built for the plugin's architecture";
}

}  // namespace

#ifdef _WIN32

const char kLibrarySuffix[] = ".dll";

struct Library {
    HMODULE module = nullptr;
    std::string copy;  // a loaded DLL cannot be deleted: its copy goes after FreeLibrary
};

namespace {

std::string last_error_text() {
    const DWORD code = GetLastError();
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.'))
        text[--n] = '\0';
    if (n == 0)
        return "error " + std::to_string(code);
    // Some texts name their file by an insert, which no one filled in.
    std::string said = text;
    const size_t insert = said.find(" for %1");
    if (insert != std::string::npos)
        said.erase(insert, 7);
    return said;
}

// The file a copy goes to: the temporary folder, a name no other load of this process
// or another one has taken.
std::string private_copy(const std::string& path, std::string* error) {
    // Said in the C library's words, as on Linux.
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) {
        *error = path + ": cannot open: " + strerror(errno);
        return std::string();
    }
    fclose(in);
    char folder[MAX_PATH + 1] = {};
    if (GetTempPathA(sizeof folder, folder) == 0) {
        *error = path + ": cannot make a private copy: no temporary folder: " + last_error_text();
        return std::string();
    }
    static unsigned loads = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = std::string(folder) + "shalvek-plugin-" +
                                 std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(loads++) + kLibrarySuffix;
        if (CopyFileA(path.c_str(), name.c_str(), TRUE))
            return name;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = path + ": cannot copy to " + name + ": " + last_error_text();
            return std::string();
        }
    }
    *error = path + ": cannot make a private copy in " + folder + ": every name taken";
    return std::string();
}

}  // namespace

Library* load_library(const std::string& path, std::string* error) {
    std::string copy = private_copy(path, error);
    if (copy.empty())
        return nullptr;
    HMODULE module = LoadLibraryA(copy.c_str());
    if (!module) {
        *error = path + ": cannot load: " + last_error_text();
        DeleteFileA(copy.c_str());
        return nullptr;
    }
    Library* library = new Library;
    library->module = module;
    library->copy = copy;
    return library;
}

void* find_symbol(Library* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library->module, name));
}

void close_library(Library* library) {
    FreeLibrary(library->module);
    DeleteFileA(library->copy.c_str());
    delete library;
}

namespace {

const char* machine_name(WORD machine) {
    return machine == IMAGE_FILE_MACHINE_I386    ? "32-bit (x86)"
           : machine == IMAGE_FILE_MACHINE_AMD64 ? "64-bit (x64)"
                                                 : "unknown";
}

uint32_t little_endian(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

}  // namespace

// The machine type sits in the PE header, which the MZ header points to.
bool check_architecture(const std::string& path, std::string* error) {
    unsigned char head[4096] = {};
    const size_t n = read_head(path, head, sizeof head);
    IMAGE_DOS_HEADER dos;
    if (n < sizeof dos)
        return true;
    memcpy(&dos, head, sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE)
        return true;
    const uint32_t pe = static_cast<uint32_t>(dos.e_lfanew);
    if (pe > n || n - pe < 6 || little_endian(head + pe, 4) != IMAGE_NT_SIGNATURE)
        return true;
    const WORD machine = static_cast<WORD>(little_endian(head + pe + 4, 2));
    const WORD own = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    if (machine != own) {
        *error = other_architecture(path, machine_name(machine), machine_name(own));
        return false;
    }
    return true;
}

Memory writable(const void* p) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(p, &info, sizeof info) != sizeof info)
        return Memory::Unknown;
    if (info.State != MEM_COMMIT)
        return Memory::ReadOnly;
    const DWORD writing = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                          PAGE_EXECUTE_WRITECOPY;
    return (info.Protect & writing) != 0 && (info.Protect & PAGE_GUARD) == 0 ? Memory::Writable
                                                                             : Memory::ReadOnly;
}

bool in_loaded_file(const void* p) {
    HMODULE module = nullptr;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                  GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(p), &module) != 0;
}

std::string program_folder(const char*, std::string* why) {
    char self[32768];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) {
        *why = "cannot tell this program's own file: " + last_error_text();
        return std::string();
    }
    std::string folder(self, n);
    const size_t cut = folder.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".\\") : folder.substr(0, cut + 1);
}

void binary_standard_streams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

#else  // POSIX

const char kLibrarySuffix[] = ".so";

struct Library {
    void* handle = nullptr;
};

namespace {

// Copies the file to a fresh private name: the loader shares one instance per file
// (by name and by inode), so only a new file gives new per-client tables.
std::string private_copy(const std::string& path, std::string* error) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = path + ": cannot open: " + strerror(errno);
        return std::string();
    }
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/shalvek-plugin-XXXXXX" +
                       kLibrarySuffix;
    int out = mkstemps(&name[0], sizeof kLibrarySuffix - 1);
    if (out < 0) {
        *error = path + ": cannot make a private copy in " + name + ": " + strerror(errno);
        close(in);
        return std::string();
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 || write(out, buffer, n) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    if (close(out) != 0)
        ok = false;
    if (!ok) {
        *error = path + ": cannot copy to " + name + ": " + strerror(errno);
        unlink(name.c_str());
        return std::string();
    }
    return name;
}

}  // namespace

Library* load_library(const std::string& path, std::string* error) {
    std::string copy = private_copy(path, error);
    if (copy.empty())
        return nullptr;
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Once mapped, the copy needs no name; unlinking at once leaves nothing behind
    // even when the process dies.
    unlink(copy.c_str());
    if (!handle) {
        *error = path + ": cannot load: " + dlerror();
        return nullptr;
    }
    Library* library = new Library;
    library->handle = handle;
    return library;
}

void* find_symbol(Library* library, const char* name) {
    return dlsym(library->handle, name);
}

void close_library(Library* library) {
    dlclose(library->handle);
    delete library;
}

namespace {

const char* elf_class_name(unsigned char cls) {
    return cls == ELFCLASS32 ? "32-bit (i386)" : cls == ELFCLASS64 ? "64-bit (x86_64)" : "unknown";
}

}  // namespace

// The ELF class, read before dlopen so that a plugin of the other architecture is named
// as such, not as whatever the loader says of it.
bool check_architecture(const std::string& path, std::string* error) {
    unsigned char ident[EI_NIDENT] = {};
    if (read_head(path, ident, sizeof ident) != sizeof ident || memcmp(ident, ELFMAG, SELFMAG) != 0)
        return true;
    const unsigned char own = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (ident[EI_CLASS] != own) {
        *error = other_architecture(path, elf_class_name(ident[EI_CLASS]), elf_class_name(own));
        return false;
    }
    return true;
}

// The byte goes through a pipe and back into its own place: the kernel refuses to read
// into a page that may not be written (EFAULT) and leaves it as it was, so nothing is
// changed and no signal is raised, whatever the page is.
Memory writable(const void* p) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return Memory::Unknown;
    unsigned char* at = static_cast<unsigned char*>(const_cast<void*>(p));
    Memory memory = Memory::Unknown;
    const ssize_t out = write(fds[1], at, 1);
    if (out < 0 && errno == EFAULT) {
        memory = Memory::ReadOnly;  // not even readable
    } else if (out == 1) {
        const ssize_t in = read(fds[0], at, 1);
        if (in == 1)
            memory = Memory::Writable;
        else if (in < 0 && errno == EFAULT)
            memory = Memory::ReadOnly;
    }
    close(fds[0]);
    close(fds[1]);
    return memory;
}

bool in_loaded_file(const void* p) {
    Dl_info info;
    return p && dladdr(p, &info) != 0;
}

namespace {

std::string folder_of(const std::string& file) {
    return file.substr(0, file.rfind('/') + 1);
}

std::string current_folder() {
    char here[PATH_MAX];
    return getcwd(here, sizeof here) ? std::string(here) + "/" : std::string();
}

// An executable file that is no folder (stat itself is too new a symbol for old
// servers' C libraries).
bool is_program(const std::string& path) {
    if (access(path.c_str(), X_OK) != 0)
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        close(fd);
    return fd < 0;
}

// The file itself, every link followed, as the kernel's own link names it: a program
// started through a link finds the plugins beside its real file.
std::string real_file(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

}  // namespace

// The kernel's own link first; without /proc, the name the program was started by, as
// the shell found it: a name with a slash from the current folder, a bare one through
// PATH, whose empty entries mean the current folder.
std::string program_folder(const char* argv0, std::string* why) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0)
        return folder_of(std::string(self, static_cast<size_t>(n)));
    const std::string name = argv0 ? argv0 : "";
    if (name.empty()) {
        *why = "/proc/self/exe cannot be read and the program was started without a name";
        return std::string();
    }
    if (name.find('/') != std::string::npos)
        return folder_of(real_file(name[0] == '/' ? name : current_folder() + name));
    const char* path = getenv("PATH");
    const std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(at, end - at);
        if (dir.empty() || dir[0] != '/')
            dir = current_folder() + dir;
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        if (!dir.empty() && is_program(dir + name))
            return folder_of(real_file(dir + name));
        at = end + 1;
    }
    *why = "/proc/self/exe cannot be read and '" + name + "' is in no folder of PATH";
    return std::string();
}

void binary_standard_streams() {}

#endif

}  // namespace platform
}  // namespace standin

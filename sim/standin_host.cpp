#include "standin_host.h"
#include "info.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#ifndef SHALVEK_PLUGIN_PATH
#define SHALVEK_PLUGIN_PATH "shalvek_qmm.so"
#endif
#ifndef SHALVEK_TESTEXPORTS_PATH
#define SHALVEK_TESTEXPORTS_PATH "shalvek_qmm_testexports.so"
#endif

namespace standin {

namespace {

Host* g_active = nullptr;

std::string quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[8];
                snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The engine's rule for every text it hands back: as much as fits in size - 1 bytes,
// then a terminator; a size of 0 or less gets nothing written at all.
std::string copy_cut(const std::string& text, char* buffer, int32_t size) {
    if (size <= 0)
        return std::string();
    size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : size - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return std::string(text.data(), n);
}

// atoi as the 32-bit engine has it: strtol, which saturates at the ends of a 32-bit
// long there. Clamping here gives the native build the same answer.
int32_t engine_atoi(const std::string& text) {
    long v = strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

Call make_call(Call::Kind kind, std::string name = {}, std::string text = {}) {
    Call call{kind, std::move(name), std::move(text)};
    return call;
}

}  // namespace

// The seven entry points as found; their types depend on the host the record names.
struct Host::Loaded {
    void* handle = nullptr;
    void* query = nullptr;
    void* attach = nullptr;
    void* detach = nullptr;
    void* vmmain = nullptr;
    void* vmmain_post = nullptr;
    void* syscall = nullptr;
    void* syscall_post = nullptr;
    void* record = nullptr;  // what QMM_Query handed back at load
    ~Loaded() {
        if (handle)
            dlclose(handle);
    }
};

template <typename F>
F entry_as(void* p) {
    return reinterpret_cast<F>(p);
}

// A host calls QMM_Query before it knows whose record the plugin holds. Both hosts'
// QMM_Query store one address through a pointer, so the call is the same whatever the
// record's type; only clang's check of function types would tell the two apart.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void* query_record(void* query) {
    void* record = nullptr;
    entry_as<void (*)(void**)>(query)(&record);
    return record;
}

// The engine's and the host's side of every call the plugin makes, answering for the
// active host.
struct Engine {
    static Host& host() {
        if (!g_active) {
            fprintf(stderr, "standin: an engine or helper call with no active host\n");
            abort();
        }
        return *g_active;
    }

    static void record(const Call& call) { host().trace.push_back(call); }

    static void fault(const std::string& what) {
        Call call = make_call(Call::Fault, {}, what);
        host().trace.push_back(call);
        host().faults.push_back(what);
    }

    static intptr_t call(intptr_t cmd, va_list ap) {
        Host& h = host();
        // Every argument travels as one intptr_t word; numbers are the engine's 32-bit
        // ints, so only their low 32 bits count (as on i386, where the word is 32 bits).
        auto word = [&ap]() { return va_arg(ap, intptr_t); };
        auto number = [&word]() { return static_cast<int32_t>(word()); };
        auto text = [&word]() { return reinterpret_cast<const char*>(word()); };

        switch (cmd) {
        case G_PRINT: {
            const char* s = text();
            if (!s) {
                fault("print of a null text");
                return 0;
            }
            record(make_call(Call::Print, {}, s));
            h.console.push_back(s);
            return 0;
        }
        case G_MILLISECONDS: {
            Call c = make_call(Call::Milliseconds);
            c.value = h.clock;
            record(c);
            return static_cast<int32_t>(h.clock);
        }
        case G_CVAR_REGISTER: {
            intptr_t first = word();
            const char* name = text();
            const char* def = text();
            int32_t flags = number();
            if (!name || !def) {
                fault("register with a null name or default");
                return 0;
            }
            Call c = make_call(Call::Register, name, def);
            c.value = flags;
            c.null_first = first == 0;
            record(c);
            h.settings.emplace(name, def);
            h.registered.push_back(name);
            return 0;
        }
        case G_CVAR_VARIABLE_STRING_BUFFER: {
            const char* name = text();
            char* buffer = reinterpret_cast<char*>(word());
            int32_t size = number();
            if (!name || (size > 0 && !buffer)) {
                fault("string_setting with a null name or buffer");
                return 0;
            }
            Call c = make_call(Call::StringSetting, name);
            c.size = size;
            auto it = h.settings.find(name);
            c.text = copy_cut(it == h.settings.end() ? std::string() : it->second, buffer, size);
            record(c);
            return 0;
        }
        case G_ARGC: {
            Call c = make_call(Call::Argc);
            c.value = static_cast<intptr_t>(h.args.size());
            record(c);
            return c.value;
        }
        case G_ARGV: {
            int32_t index = number();
            char* buffer = reinterpret_cast<char*>(word());
            int32_t size = number();
            Call c = make_call(Call::Argv);
            c.index = index;
            c.size = size;
            if (size > 0 && !buffer) {
                fault("argv into a null buffer");
                return 0;
            }
            bool known = index >= 0 && static_cast<size_t>(index) < h.args.size();
            c.text = copy_cut(known ? h.args[index] : std::string(), buffer, size);
            record(c);
            return 0;
        }
        case G_GET_USERINFO: {
            int32_t client = number();
            char* buffer = reinterpret_cast<char*>(word());
            int32_t size = number();
            if (size > 0 && !buffer) {
                fault("get_userinfo into a null buffer");
                return 0;
            }
            if (client < 0 || client >= MAX_CLIENTS) {
                fault("get_userinfo of client " + std::to_string(client));
                copy_cut(std::string(), buffer, size);
                return 0;
            }
            Call c = make_call(Call::GetUserinfo);
            c.index = client;
            c.size = size;
            c.text = copy_cut(h.userinfo[client], buffer, size);
            record(c);
            return 0;
        }
        case G_SET_USERINFO: {
            int32_t client = number();
            const char* s = text();
            if (client < 0 || client >= MAX_CLIENTS) {
                fault("set_userinfo of client " + std::to_string(client));
                return 0;
            }
            if (!s) {
                fault("set_userinfo of a null text");
                return 0;
            }
            // A user-info holds at most 1023 characters; looking no further than that
            // also keeps an unterminated text from being read past its buffer.
            if (strnlen(s, MAX_INFO_STRING) == MAX_INFO_STRING) {
                fault("set_userinfo of a text not terminated within 1024 bytes");
                return 0;
            }
            Call c = make_call(Call::SetUserinfo, {}, s);
            c.index = client;
            record(c);
            h.userinfo[client] = s;
            return 0;
        }
        default: {
            Call c = make_call(Call::Fault, {}, "engine call " + std::to_string(cmd));
            c.index = cmd;
            h.trace.push_back(c);
            h.faults.push_back(c.text);
            return 0;
        }
        }
    }

    static const char* format(const char* fmt, va_list ap) {
        // Results stay valid for a few calls, as a host's static buffers do; the
        // plugin prints each at once and keeps none.
        static char buffers[4][4096];
        static unsigned next = 0;
        char* out = buffers[next];
        next = (next + 1) % 4;
        if (!fmt) {
            fault("format with a null format");
            out[0] = '\0';
            return out;
        }
        vsnprintf(out, sizeof buffers[0], fmt, ap);
        record(make_call(Call::Format, fmt, out));
        return out;
    }

    static int32_t getint(const char* name) {
        if (!name) {
            fault("getint of a null name");
            return 0;
        }
        Host& h = host();
        auto it = h.settings.find(name);
        Call c = make_call(Call::GetInt, name);
        c.value = it == h.settings.end() ? 0 : engine_atoi(it->second);
        record(c);
        return static_cast<int32_t>(c.value);
    }
};

namespace {

const char* helper_format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const char* out = Engine::format(fmt, ap);
    va_end(ap);
    return out;
}

int32_t helper_getint(const char* name) { return Engine::getint(name); }

template <int N>
void helper_fault() {
    Engine::fault("helper entry " + std::to_string(N));
}

// QMM2's helpers take the plugin id first, which is the record's address; any other
// value would make the real host act for another plugin, or for none.
bool qmm2_own_id(qmm2_plid_t plid, int index) {
    if (plid == static_cast<const void*>(Engine::host().record()))
        return true;
    Engine::fault("qmm2 helper " + std::to_string(index) + " with another plugin id");
    return false;
}

char* qmm2_varargs(qmm2_plid_t plid, const char* fmt, ...) {
    // The real host formats into one of 16 rotating 1024-byte buffers.
    static char buffers[16][QMM2_VARARGS_SIZE];
    static unsigned next = 0;
    char* out = buffers[next];
    next = (next + 1) % 16;
    out[0] = '\0';
    if (!qmm2_own_id(plid, QMM2_HELPER_VARARGS))
        return out;
    va_list ap;
    va_start(ap, fmt);
    const char* text = Engine::format(fmt, ap);
    va_end(ap);
    snprintf(out, sizeof buffers[0], "%s", text);
    return out;
}

intptr_t qmm2_getintcvar(qmm2_plid_t plid, const char* name) {
    if (!qmm2_own_id(plid, QMM2_HELPER_GETINTCVAR))
        return 0;
    return Engine::getint(name);
}

template <int N>
void qmm2_helper_fault() {
    Engine::fault("qmm2 helper " + std::to_string(N));
}

intptr_t game_module(intptr_t, ...) {
    Engine::fault("game module entry");
    return 0;
}

// Longer than the plugin may rely on: a call past entry 6 lands on a fault, not on
// whatever follows the table in memory.
struct HelperTable {
    pluginfuncs_t funcs;
    helper_unused_t beyond[4];
};

HelperTable g_helpers = {
    {&helper_fault<1>, &helper_format, &helper_fault<3>, &helper_fault<4>, &helper_fault<5>,
     &helper_getint},
    {&helper_fault<7>, &helper_fault<8>, &helper_fault<9>, &helper_fault<10>},
};

// QMM2's table, counted from 0, with the entries past the two the plugin may call as
// long as the real one's first twenty, each a fault.
struct Qmm2HelperTable {
    qmm2_pluginfuncs_t funcs;
    qmm2_helper_unused_t beyond[14];
};

Qmm2HelperTable g_qmm2_helpers = {
    {&qmm2_helper_fault<0>, &qmm2_varargs, &qmm2_helper_fault<2>, &qmm2_helper_fault<3>,
     &qmm2_helper_fault<4>, &qmm2_getintcvar},
    {&qmm2_helper_fault<6>, &qmm2_helper_fault<7>, &qmm2_helper_fault<8>, &qmm2_helper_fault<9>,
     &qmm2_helper_fault<10>, &qmm2_helper_fault<11>, &qmm2_helper_fault<12>,
     &qmm2_helper_fault<13>, &qmm2_helper_fault<14>, &qmm2_helper_fault<15>,
     &qmm2_helper_fault<16>, &qmm2_helper_fault<17>, &qmm2_helper_fault<18>,
     &qmm2_helper_fault<19>},
};

// Whether the bytes at p may be written, from the process's own map: a record in
// memory made read-only after relocation would kill a host that writes into it.
bool writable(const void* p) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        char perms[5] = {};
        if (sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) == 3 && at >= from && at < to)
            return perms[1] == 'w';
    }
    return false;
}

// The ELF class a file is built for, read before dlopen so that a plugin of the other
// architecture is named as such, not as whatever the loader says of it.
const char* elf_class_name(unsigned char cls) {
    return cls == ELFCLASS32 ? "32-bit (i386)" : cls == ELFCLASS64 ? "64-bit (x86_64)" : "unknown";
}

// A file that cannot be read or is no ELF file at all is left to the copy and the
// loader, whose messages say so.
bool check_architecture(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    unsigned char ident[EI_NIDENT] = {};
    if (!in.read(reinterpret_cast<char*>(ident), sizeof ident) ||
        memcmp(ident, ELFMAG, SELFMAG) != 0)
        return true;
    const unsigned char own = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (ident[EI_CLASS] != own) {
        *error = path + ": a " + elf_class_name(ident[EI_CLASS]) + " plugin; this program is " +
                 elf_class_name(own) + " and loads " + elf_class_name(own) +
                 " plugins only: use the shalvek-sim built for the plugin's architecture";
        return false;
    }
    return true;
}

// Copies the file to a fresh private name: the loader shares one instance per file
// (by name and by inode), so only a new file gives new per-client tables.
std::string private_copy(const std::string& path, std::string* error) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = path + ": cannot open: " + strerror(errno);
        return std::string();
    }
    const char* tmp = getenv("TMPDIR");
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/shalvek-plugin-XXXXXX.so";
    int out = mkstemps(&name[0], 3);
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

intptr_t engine_syscall(intptr_t cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    intptr_t result = Engine::call(cmd, ap);
    va_end(ap);
    return result;
}

pluginfuncs_t* helper_table() { return &g_helpers.funcs; }

qmm2_pluginfuncs_t* qmm2_helper_table() { return &g_qmm2_helpers.funcs; }

std::string Call::str() const {
    switch (kind) {
    case Print: return "print " + quote(text);
    case Milliseconds: return "milliseconds";
    case Register: return "register " + name + " " + quote(text) + " " + std::to_string(value);
    case StringSetting: return "string_setting " + name + " " + std::to_string(size);
    case Argc: return "argc";
    case Argv: return "argv " + std::to_string(index) + " " + std::to_string(size);
    case GetUserinfo:
        return "get_userinfo " + std::to_string(index) + " " + std::to_string(size);
    case SetUserinfo: return "set_userinfo " + std::to_string(index) + " " + quote(text);
    case Format: return "format " + quote(name);
    case GetInt: return "getint " + name;
    case Fault: return "fault " + text;
    }
    return "?";
}

std::unique_ptr<Host> Host::load(const std::string& plugin_path, std::string* error) {
    std::string ignored;
    if (!error)
        error = &ignored;
    if (!check_architecture(plugin_path, error))
        return nullptr;
    std::string copy = private_copy(plugin_path, error);
    if (copy.empty())
        return nullptr;

    auto so = std::make_unique<Loaded>();
    so->handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Once mapped, the copy needs no name; unlinking at once leaves nothing behind
    // even when the process dies.
    unlink(copy.c_str());
    if (!so->handle) {
        *error = plugin_path + ": cannot load: " + dlerror();
        return nullptr;
    }

    const char* missing = nullptr;
    auto entry = [&](const char* name) {
        void* p = dlsym(so->handle, name);
        if (!p && !missing)
            missing = name;
        return p;
    };
    so->query = entry("QMM_Query");
    so->attach = entry("QMM_Attach");
    so->detach = entry("QMM_Detach");
    so->vmmain = entry("QMM_vmMain");
    so->vmmain_post = entry("QMM_vmMain_Post");
    so->syscall = entry("QMM_syscall");
    so->syscall_post = entry("QMM_syscall_Post");
    if (missing) {
        *error = plugin_path + ": no entry point " + missing;
        return nullptr;
    }

    std::unique_ptr<Host> host(new Host());
    // Both hosts' QMM_Query store one address; what it points to tells them apart.
    so->record = query_record(so->query);
    host->so_ = std::move(so);
    host->settings["sv_maxclients"] = "20";
    const void* record = host->so_->record;
    if (!record) {
        *error = plugin_path + ": QMM_Query gave no record";
        return nullptr;
    }
    const intptr_t first = *static_cast<const intptr_t*>(record);
    if (first >= 0 && first <= QMM2_OLD_RECORD_ABOVE) {
        host->kind_ = HostKind::Qmm2;
        const auto* info = static_cast<const qmm2_plugininfo_t*>(record);
        if (info->interface_major != QMM2_INTERFACE_MAJOR || info->interface_minor < 0 ||
            info->interface_minor > kQmm2HostMinor)
            host->faults.push_back("record of interface " + std::to_string(info->interface_major) +
                                   ":" + std::to_string(info->interface_minor) +
                                   ", which a 4:" + std::to_string(kQmm2HostMinor) +
                                   " host refuses");
        if (!writable(record))
            host->faults.push_back("record in read-only memory");
        if (!info->name || !info->version || !info->logtag)
            host->faults.push_back("record without a name, version or log tag");
    }
    return host;
}

Host::~Host() {
    if (g_active == this)
        g_active = nullptr;
}

std::string Host::default_plugin_path() {
    const char* env = getenv("SHALVEK_PLUGIN");
    return env && *env ? env : SHALVEK_PLUGIN_PATH;
}

std::string Host::testexports_plugin_path() {
    const char* env = getenv("SHALVEK_TESTEXPORTS");
    if (env && *env)
        return env;
    // The build names each test build after its release file: NAME.so, NAME_testexports.so.
    const char* plugin = getenv("SHALVEK_PLUGIN");
    const std::string suffix = ".so";
    if (plugin && *plugin) {
        std::string path = plugin;
        if (path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return path.substr(0, path.size() - suffix.size()) + "_testexports" + suffix;
    }
    return SHALVEK_TESTEXPORTS_PATH;
}

void* Host::record() const {
    return so_->record;
}

void* Host::symbol(const char* name) const {
    return dlsym(so_->handle, name);
}

void Host::activate() {
    g_active = this;
    *slot_ = unset_result();
}

void Host::check_pre_hook(const char* hook, intptr_t cmd) {
    if (kind_ == HostKind::Qmm2 && *slot_ == QMM2_RESULT_UNUSED)
        Engine::fault(std::string(hook) + "(" + std::to_string(cmd) + ") did not set the result");
}

intptr_t Host::call_qmm2(void* hook, intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2) {
    // The engine passes ints; QMM2 reads them back as words, so on x86_64 the upper
    // half is whatever the engine left there: zero whatever the sign, unless a test
    // sets qmm2_upper_half.
    const uintptr_t upper = sizeof(uintptr_t) > 4 ? static_cast<uintptr_t>(qmm2_upper_half) << 16 << 16 : 0;
    auto word = [upper](intptr_t v) {
        return static_cast<intptr_t>(static_cast<uintptr_t>(static_cast<uint32_t>(v)) | upper);
    };
    intptr_t args[QMM2_EVENT_ARGS] = {word(a0), word(a1), word(a2)};
    return entry_as<qmm2_hook_t>(hook)(cmd, args);
}

void Host::move_result_slot() {
    int* old = slot_;
    slot_ = slot_ == &slots_[0] ? &slots_[1] : &slots_[0];
    *old = kResultUnset;
    *slot_ = kResultUnset;
}

plugininfo_t* Host::query() {
    activate();
    plugininfo_t* info = nullptr;
    entry_as<qmm_query_t>(so_->query)(&info);
    return info;
}

qmm2_plugininfo_t* Host::query_qmm2() {
    activate();
    qmm2_plugininfo_t* info = nullptr;
    entry_as<qmm2_query_t>(so_->query)(&info);
    return info;
}

int Host::attach() {
    activate();
    if (kind_ == HostKind::Qmm2)
        return entry_as<qmm2_attach_t>(so_->attach)(&engine_syscall, &game_module, slot_,
                                                    &g_qmm2_helpers.funcs, &pluginvars_);
    return entry_as<qmm_attach_t>(so_->attach)(&engine_syscall, &game_module, slot_,
                                               &g_helpers.funcs, 0);
}

void Host::detach() {
    activate();
    entry_as<qmm_detach_t>(so_->detach)();
}

intptr_t Host::vmMain(intptr_t cmd, intptr_t client, intptr_t a1, intptr_t a2) {
    activate();
    if (kind_ == HostKind::Qmm2) {
        const intptr_t ret = call_qmm2(so_->vmmain, cmd, client, a1, a2);
        check_pre_hook("vmMain", cmd);
        return ret;
    }
    return entry_as<qmm_vmmain_t>(so_->vmmain)(cmd, client, a1, a2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

intptr_t Host::vmMain_Post(intptr_t cmd, intptr_t client, intptr_t a1, intptr_t a2) {
    activate();
    if (kind_ == HostKind::Qmm2)
        return call_qmm2(so_->vmmain_post, cmd, client, a1, a2);
    return entry_as<qmm_vmmain_t>(so_->vmmain_post)(cmd, client, a1, a2, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0);
}

intptr_t Host::syscall(intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2) {
    activate();
    if (kind_ == HostKind::Qmm2) {
        const intptr_t ret = call_qmm2(so_->syscall, cmd, a0, a1, a2);
        check_pre_hook("syscall", cmd);
        return ret;
    }
    return entry_as<qmm_syscall_t>(so_->syscall)(cmd, a0, a1, a2);
}

intptr_t Host::syscall_Post(intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2) {
    activate();
    if (kind_ == HostKind::Qmm2)
        return call_qmm2(so_->syscall_post, cmd, a0, a1, a2);
    return entry_as<qmm_syscall_t>(so_->syscall_post)(cmd, a0, a1, a2);
}

intptr_t Host::command(int client, const std::vector<std::string>& words) {
    args = words;
    return vmMain(GAME_CLIENT_COMMAND, client);
}

std::vector<std::string> Host::trace_lines() const {
    std::vector<std::string> lines;
    lines.reserve(trace.size());
    for (const Call& call : trace)
        lines.push_back(call.str());
    return lines;
}

}  // namespace standin

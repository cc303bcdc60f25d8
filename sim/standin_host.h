// Stand-ins for the two plugin hosts, QMM 1.x and QMM2, and the ET engine behind
// either, for machines without a game server. A Host loads a built plugin the way its
// host does (dlopen and dlsym; LoadLibrary and GetProcAddress on Windows), tells from
// the plugin's record which host it speaks, hands it that host's engine call entry,
// result slot and helper table, and plays the engine's side of every call the plugin
// may make, recording each one in a trace. The engine side is one and the same for both
// hosts, so the same events give the same traces.
//
// Used by the tests, the simulator, the fuzzers and the benchmarks. One Host is active
// at a time: the engine call entry and the helper table are plain C functions, so the
// host that last called into its plugin is the one that answers.
#ifndef SHALVEK_STANDIN_HOST_H
#define SHALVEK_STANDIN_HOST_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "et.h"
#include "qmm1.h"
#include "qmm2.h"

namespace standin {

// Written into the result slot before every hook call of a QMM 1.x plugin: neither pass
// nor supersede, so a path that forgets to write the slot is caught. A QMM2 host presets
// its own "unused" value, QMM2_RESULT_UNUSED, and records a fault when a Pre hook leaves
// it there.
constexpr int kResultUnset = 0x5eed;

// The two hosts' codes for "let it through" and "answered here" are the same numbers,
// so one check of a result serves both.
static_assert(int{QMM_RESULT_PASS} == int{QMM2_RESULT_IGNORED}, "pass is 0 under both hosts");
static_assert(int{QMM_RESULT_SUPERSEDE} == int{QMM2_RESULT_SUPERSEDE}, "supersede is 2 under both");

// The QMM2 host version the stand-in plays: a plugin declaring a higher minor version of
// the same major one is refused, as by the real host of that version.
constexpr intptr_t kQmm2HostMinor = 3;

enum class HostKind { Qmm1, Qmm2 };

// One call the plugin made into the engine or the helper table.
struct Call {
    enum Kind {
        Print,         // engine 0: text
        Milliseconds,  // engine 2: result in value
        Register,      // engine 3: name, text (default), value (flags), null_first
        StringSetting, // engine 7: name, size, text (what was written)
        Argc,          // engine 9: result in value
        Argv,          // engine 10: index, size, text (what was written)
        GetUserinfo,   // engine 22: client, size, text (what was written)
        SetUserinfo,   // engine 23: client, text
        Format,        // helper 2: name holds the format, text the result
        GetInt,        // helper 6: name, value (result)
        Fault,         // anything the plugin must not call: text says what
    };
    Kind kind;
    std::string name;
    std::string text;
    intptr_t index = 0;   // argument index, client number or call number
    intptr_t size = 0;    // buffer size given
    intptr_t value = 0;   // result, or flags for Register
    bool null_first = true;  // Register: was the first argument null

    // A one-line rendering used to compare traces in tests, e.g.
    //   print "text\n"   milliseconds   register sk_ws "1" 1   string_setting sk_x 256
    //   argc   argv 1 20
    //   get_userinfo 5 1024   set_userinfo 5 "\\name\\x"   format "fmt"   getint sk_ws
    //   fault <what>
    // Texts are quoted with C escapes (\n, \r, \\, \", \xNN for other control bytes).
    std::string str() const;
};

// What the host gives the plugin and what it keeps of the engine's state.
class Host {
public:
    // Loads a private copy of the plugin file (so every load starts with fresh
    // per-client tables), resolves the seven entry points and reads the record to learn
    // which host the plugin speaks: a QMM2 record begins with its interface version, a
    // QMM 1.x one with a text's address. Returns null and fills *error with a message
    // naming the file when the file cannot be copied, is built for another architecture,
    // cannot be loaded or lacks an entry point. A QMM2 record the real host would refuse
    // (another interface, read-only memory, no log tag) is recorded in faults.
    static std::unique_ptr<Host> load(const std::string& plugin_path, std::string* error);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Path of the plugin to load by default: SHALVEK_PLUGIN when set, else the first
    // artefact this build made (compiled in), for the tests, fuzzers and benchmarks;
    // the simulator never calls it, so that it holds no path of the build machine.
    static std::string default_plugin_path();
    // Path of the test build of that plugin, which also exports the argument joiner
    // QMM_ConcatArgs that the release keeps inside the file: SHALVEK_TESTEXPORTS when
    // set, else the test build of the first artefact.
    static std::string testexports_plugin_path();

    // Which host the loaded plugin speaks, and that host's name for people to read
    // ("QMM 1.x", "QMM2").
    HostKind kind() const { return kind_; }
    // The address QMM_Query handed back at load: under QMM2, the plugin id.
    void* record() const;
    const char* host_name() const { return kind_ == HostKind::Qmm1 ? "QMM 1.x" : "QMM2"; }
    // The longest text the host's formatter returns: 1023 characters under either.
    size_t format_room() const {
        return (kind_ == HostKind::Qmm1 ? size_t{QMM_FORMAT_SIZE} : size_t{QMM2_VARARGS_SIZE}) - 1;
    }
    // The value the slot is preset to before a hook; one still there after a hook
    // means the hook did not write it.
    int unset_result() const { return kind_ == HostKind::Qmm1 ? kResultUnset : QMM2_RESULT_UNUSED; }

    // The address of a symbol the loaded copy exports, or null. A function called
    // through it reaches the engine of the host that last called into its plugin, so
    // call attach() first.
    void* symbol(const char* name) const;

    // --- entry points, each presetting the result slot to unset_result() first ---
    // QMM_Query. The record is the QMM 1.x one for a QMM 1.x plugin; query_qmm2() reads
    // a QMM2 plugin's.
    plugininfo_t* query();
    qmm2_plugininfo_t* query_qmm2();
    int attach();           // QMM_Attach with this host's entries (five, for either host)
    void detach();          // QMM_Detach
    intptr_t vmMain(intptr_t cmd, intptr_t client = 0, intptr_t a1 = 0, intptr_t a2 = 0);
    intptr_t vmMain_Post(intptr_t cmd, intptr_t client = 0, intptr_t a1 = 0, intptr_t a2 = 0);
    intptr_t syscall(intptr_t cmd, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0);
    intptr_t syscall_Post(intptr_t cmd, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0);

    // Convenience: the four client events.
    intptr_t connect(int client) { return vmMain(GAME_CLIENT_CONNECT, client); }
    intptr_t userinfo_changed(int client) { return vmMain(GAME_CLIENT_USERINFO_CHANGED, client); }
    intptr_t disconnect(int client) { return vmMain(GAME_CLIENT_DISCONNECT, client); }
    // Sets the current command's words (argv[0] is the name) and sends event 6.
    intptr_t command(int client, const std::vector<std::string>& words);

    // The result slot as the last hook left it.
    int result() const { return *slot_; }
    // Moves the result slot to another address, as a host may between two attaches.
    // The next attach hands the plugin the new slot, and hooks preset and read it from
    // then on. The slot left behind is set to kResultUnset and stays readable through
    // old_result(), so a plugin still writing through the old address is caught.
    void move_result_slot();
    int old_result() const { return slots_[slot_ == &slots_[0] ? 1 : 0]; }

    // --- engine state, set freely by the caller ---
    // Under QMM2 on x86_64: the upper half of every event or call argument word. The
    // engine passes ints, which ET:Legacy's build widens with a zero upper half; the
    // calling convention leaves that half undefined, so another value is as real.
    uint32_t qmm2_upper_half = 0;
    uint32_t clock = 0;                       // engine 2 answers this
    std::vector<std::string> args;            // the current command's words, for 9 and 10
    std::array<std::string, MAX_CLIENTS> userinfo;  // per-client user-info, for 22 and 23
    // Settings by name, as text; engine 3 adds a setting at its default only when it is
    // not there yet (as a value set in the server's config before load survives
    // registration). The integer reader converts like atoi, an unknown name reading 0;
    // the text reader (engine 7) gives the text, an unknown name reading empty.
    // sv_maxclients starts at "20".
    std::map<std::string, std::string> settings;
    void set(const std::string& name, const std::string& value) { settings[name] = value; }

    // --- what the plugin did ---
    std::vector<std::string> console;  // every printed text, as printed
    std::vector<Call> trace;           // every call, in order
    std::vector<std::string> registered;  // setting names in registration order
    std::vector<std::string> faults;   // calls the plugin must not make
    std::vector<std::string> notes;    // checks the stand-in could not make here, at load
    // The trace rendered with Call::str(); clear_trace() empties trace and console.
    std::vector<std::string> trace_lines() const;
    void clear_trace() { trace.clear(); console.clear(); }

    // The two refusal texts are static in the plugin; this reads a returned address as
    // text (only call it when result() is supersede on a connect).
    static std::string text_at(intptr_t address) { return reinterpret_cast<const char*>(address); }

private:
    Host() = default;
    void activate();
    // The QMM2 host's checks after a Pre hook.
    void check_pre_hook(const char* hook, intptr_t cmd);
    // One event or call as a QMM2 host passes it: an array of words, each argument the
    // engine's int, zero-extended on x86_64 as the real engine's build does.
    intptr_t call_qmm2(void* hook, intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2);
    struct Loaded;
    std::unique_ptr<Loaded> so_;
    HostKind kind_ = HostKind::Qmm1;
    qmm2_pluginvars_t pluginvars_ = {};
    int slots_[2] = {kResultUnset, kResultUnset};
    int* slot_ = &slots_[0];
    friend struct Engine;
};

// The engine call entry and the helper tables the hosts hand the plugin at attach.
// They answer for the active host: the one that last called into its plugin (query()
// touches nothing in the plugin, so it serves to pick a host). Exposed for the
// stand-in's own tests.
intptr_t engine_syscall(intptr_t cmd, ...);
pluginfuncs_t* helper_table();
qmm2_pluginfuncs_t* qmm2_helper_table();

}  // namespace standin

#endif

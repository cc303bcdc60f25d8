// The contract between the plugin, the QMM host that loads it and the ET engine behind
// the host. Every number the three sides agree on is named here once; nothing else in
// the plugin spells an interface number or size as a literal.
//
// Everything that carries an address across this interface is intptr_t, which is the
// same 32 bits as int on i386 (the release target), so the same sources are also
// correct in a native x86_64 build (sanitizers, fuzzers).
#ifndef SHALVEK_HOST_H
#define SHALVEK_HOST_H

#include <stdint.h>

// Engine calls, the first argument of the engine call entry. Only these are made.
enum engine_call_t {
    G_PRINT = 0,          // (const char* text): text to the server console, as is
    G_MILLISECONDS = 2,   // (): engine time in ms, 32 bits, wraps
    G_CVAR_REGISTER = 3,  // (null, const char* name, const char* default, int flags)
    G_ARGC = 9,           // (): argument count of the current client command, name included
    G_ARGV = 10,          // (int index, char* buffer, int size): cut to fit, NUL-terminated
    G_GET_USERINFO = 22,  // (int client, char* buffer, int size): NUL-terminated
    G_SET_USERINFO = 23,  // (int client, const char* text)
};

// Game events, the first argument of QMM_vmMain; the second is the client number.
enum game_event_t {
    GAME_CLIENT_CONNECT = 2,
    GAME_CLIENT_USERINFO_CHANGED = 4,
    GAME_CLIENT_DISCONNECT = 5,
    GAME_CLIENT_COMMAND = 6,
};

// What a hook writes into the host's result slot before it returns.
enum plugin_result_t {
    QMM_RESULT_PASS = 0,       // carry on to the game module; the return value is ignored
    QMM_RESULT_SUPERSEDE = 2,  // skip the game module; the return value is the event's result
};

// Flags passed with every setting registration.
enum { QMM_CVAR_FLAGS = 1 };

// Sizes the engine and the plugin share; the user-info buffer is the info-string
// capacity of info.h.
enum {
    MAX_CLIENTS = 64,          // client slots, 0..63
    MAX_COMMAND_LINE = 1024,   // one client command argument, terminator included
};

// The engine's single call function: a call number and that call's arguments.
typedef intptr_t (*eng_syscall_t)(intptr_t cmd, ...);
// The game module's event entry, kept but never called.
typedef intptr_t (*mod_vmMain_t)(intptr_t cmd, ...);

// The host's helper table, counted from 1. The plugin calls entries 2 and 6 only; the
// others are declared so that the two sit at their agreed offsets.
typedef void (*helper_unused_t)(void);
typedef const char* (*helper_format_t)(const char* format, ...);  // printf-style, static result
typedef int32_t (*helper_getint_t)(const char* setting);         // a setting as an integer
typedef struct {
    helper_unused_t entry1;
    helper_format_t format;  // entry 2
    helper_unused_t entry3;
    helper_unused_t entry4;
    helper_unused_t entry5;
    helper_getint_t getint;  // entry 6
} pluginfuncs_t;

enum {
    HELPER_FORMAT = 2,
    HELPER_GETINT = 6,
    HELPER_MIN_ENTRIES = 6,  // the table is at least this long
};

// The plugin-info record the host reads through QMM_Query: ten 32-bit words on i386,
// five text addresses and five integers whose meaning belongs to the host.
typedef struct {
    const char* name;
    const char* version;
    const char* description;
    const char* author;
    const char* url;
    int32_t word6;
    int32_t word7;
    int32_t word8;
    int32_t word9;
    int32_t word10;
} plugininfo_t;

#if defined(__i386__)
static_assert(sizeof(plugininfo_t) == 10 * 4, "the host reads ten 32-bit words");
static_assert(sizeof(pluginfuncs_t) == HELPER_MIN_ENTRIES * 4, "helper entries are 32-bit");
#endif
static_assert(sizeof(intptr_t) == sizeof(void*), "addresses travel as intptr_t");

// Event hooks take the event number and the twelve event arguments the engine passes;
// engine-call hooks take a call number and that call's arguments.
#define QMM_VMMAIN_ARGS                                                                    \
    intptr_t cmd, intptr_t arg0, intptr_t arg1, intptr_t arg2, intptr_t arg3,              \
        intptr_t arg4, intptr_t arg5, intptr_t arg6, intptr_t arg7, intptr_t arg8,         \
        intptr_t arg9, intptr_t arg10, intptr_t arg11

typedef void (*qmm_query_t)(plugininfo_t** pinfo);
typedef int (*qmm_attach_t)(eng_syscall_t engfunc, mod_vmMain_t modfunc, int* presult,
                            pluginfuncs_t* pluginfuncs, intptr_t vmbase);
typedef void (*qmm_detach_t)(void);
typedef intptr_t (*qmm_vmmain_t)(QMM_VMMAIN_ARGS);
typedef intptr_t (*qmm_syscall_t)(intptr_t cmd, ...);

#endif

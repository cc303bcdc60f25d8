// The QMM2 host's side of the contract (plugin interface 4.x), on i386 and x86_64: the
// record it reads, what it hands over at attach, its result codes and the helpers the
// plugin calls. The engine's side is et.h, the same as under QMM 1.x.
#ifndef SHALVEK_QMM2_H
#define SHALVEK_QMM2_H

#include "et.h"

// The interface the record declares. A host loads a plugin whose major version is its
// own and whose minor version is no higher than its own, so 4.0 loads in every 4.x host.
enum {
    QMM2_INTERFACE_MAJOR = 4,
    QMM2_INTERFACE_MINOR = 0,
    // A first word above this is taken for a QMM 1.x record, which the host then
    // writes into: one reason the record must be writable.
    QMM2_OLD_RECORD_ABOVE = 999,
};

// The result cell, written by every hook on every path. The host presets it to
// QMM2_RESULT_UNUSED before each Pre hook and warns on every call that leaves it there.
enum qmm2_result_t {
    QMM2_RESULT_UNUSED = -2,
    QMM2_RESULT_ERROR = -1,
    QMM2_RESULT_IGNORED = 0,    // carry on to the game module; the return value is ignored
    QMM2_RESULT_OVERRIDE = 1,
    QMM2_RESULT_SUPERSEDE = 2,  // skip the game module; the return value is the event's result
};

// The record, ten pointer-sized words. The host keeps its address for the plugin's
// life, and that address is the plugin id every helper takes first.
typedef struct {
    intptr_t interface_major;
    intptr_t interface_minor;
    const char* name;
    const char* version;
    const char* description;
    const char* author;
    const char* url;
    const char* logtag;  // must be a real text: some hosts print it unchecked
    intptr_t reserved1;
    intptr_t reserved2;
} qmm2_plugininfo_t;

static_assert(sizeof(qmm2_plugininfo_t) == 10 * sizeof(void*), "ten pointer-sized words");

typedef const qmm2_plugininfo_t* qmm2_plid_t;

// The helper table, counted from 0. Only VarArgs (1) and GetIntCvar (5) are called:
// the log writer (0) changed its arguments within one interface version, and the
// user-info lookup (9) reads values as keys.
typedef void (*qmm2_helper_unused_t)(void);
typedef char* (*qmm2_varargs_t)(qmm2_plid_t plid, const char* format, ...);
typedef intptr_t (*qmm2_getintcvar_t)(qmm2_plid_t plid, const char* name);
typedef struct {
    qmm2_helper_unused_t writelog;  // 0
    qmm2_varargs_t varargs;         // 1: printf-style into one of 16 rotating 1024-byte buffers
    qmm2_helper_unused_t entry2;
    qmm2_helper_unused_t entry3;
    qmm2_helper_unused_t entry4;
    qmm2_getintcvar_t getintcvar;  // 5: a setting as an integer
} qmm2_pluginfuncs_t;

enum {
    QMM2_VARARGS_SIZE = 1024,  // each VarArgs buffer: a longer result is cut to 1023
    QMM2_VARARGS_BUFFERS = 16,  // results rotate through this many
    QMM2_HELPER_VARARGS = 1,
    QMM2_HELPER_GETINTCVAR = 5,
    QMM2_HELPER_MIN_ENTRIES = 6,  // the table is at least this long
};

// What the host shares of its own state; the plugin needs none of it.
typedef struct {
    intptr_t vmbase;
    intptr_t* preturn;
    intptr_t* porigreturn;
    intptr_t* phighres;
} qmm2_pluginvars_t;

// Hooks take the event or call number and an array of its arguments (nine for an
// event), valid for the call only. Event arguments are the engine's ints read back as
// intptr_t: on x86_64 only their low 32 bits mean anything.
enum { QMM2_EVENT_ARGS = 9 };

typedef void (*qmm2_query_t)(qmm2_plugininfo_t** pinfo);
typedef int (*qmm2_attach_t)(eng_syscall_t engfunc, mod_vmMain_t modfunc, int* presult,
                             qmm2_pluginfuncs_t* pluginfuncs, qmm2_pluginvars_t* pluginvars);
typedef void (*qmm2_detach_t)(void);
typedef intptr_t (*qmm2_hook_t)(intptr_t cmd, intptr_t* args);

#endif

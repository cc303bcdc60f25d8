// The QMM 1.x host's side of the contract: the record it reads, what it hands over at
// attach, its result codes and its helper table. QMM 1.x exists for i386 only, where
// every word below is 32 bits; the same layout in a native build serves the sanitizer
// and fuzzer builds. The engine's side is et.h.
#ifndef SHALVEK_QMM1_H
#define SHALVEK_QMM1_H

#include "et.h"

// What a hook writes into the host's result slot before it returns.
enum plugin_result_t {
    QMM_RESULT_PASS = 0,       // carry on to the game module; the return value is ignored
    QMM_RESULT_SUPERSEDE = 2,  // skip the game module; the return value is the event's result
};

// The host's helper table, counted from 1. The plugin calls entries 2 and 6 only; the
// others are declared so that the two sit at their agreed offsets.
typedef void (*helper_unused_t)(void);
typedef const char* (*helper_format_t)(const char* format, ...);  // printf-style, rotating buffers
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
    QMM_FORMAT_SIZE = 1024,   // each formatter buffer: a longer result is cut to 1023
    QMM_FORMAT_BUFFERS = 8,   // results rotate through this many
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

// The ET engine's side of the contract, the same whichever host stands in between: the
// engine calls the plugin makes, the game events it sees, and the sizes both share.
// Nothing else in the plugin spells one of these numbers as a literal.
//
// Everything that carries an address across the interface is intptr_t: 32 bits on
// i386, 64 on x86_64, so the same sources are correct on both.
#ifndef SHALVEK_ET_H
#define SHALVEK_ET_H

#include <assert.h> /* static_assert, for the C plugins of the tests */
#include <stdint.h>

// Engine calls, the first argument of the engine call entry. Only these are made.
enum engine_call_t {
    G_PRINT = 0,          // (const char* text): text to the server console, as is
    G_MILLISECONDS = 2,   // (): engine time in ms, 32 bits, wraps
    G_CVAR_REGISTER = 3,  // (null, const char* name, const char* default, int flags)
    G_CVAR_VARIABLE_STRING_BUFFER = 7,  // (const char* name, char* buffer, int size): a
                                        // setting's text, cut to fit, NUL-terminated
    G_ARGC = 9,           // (): argument count of the current client command, name included
    G_ARGV = 10,          // (int index, char* buffer, int size): cut to fit, NUL-terminated
    G_GET_USERINFO = 22,  // (int client, char* buffer, int size): NUL-terminated
    G_SET_USERINFO = 23,  // (int client, const char* text)
};

// Game events, the first argument of the game module's entry; for these four the first
// event argument is the client number.
enum game_event_t {
    GAME_CLIENT_CONNECT = 2,
    GAME_CLIENT_USERINFO_CHANGED = 4,
    GAME_CLIENT_DISCONNECT = 5,
    GAME_CLIENT_COMMAND = 6,
};

// Flags passed with every setting registration.
enum { QMM_CVAR_FLAGS = 1 };

// Sizes the engine and the plugin share; the user-info buffer is the info-string
// capacity of info.h.
enum {
    MAX_CLIENTS = 64,          // client slots, 0..63
    MAX_COMMAND_LINE = 1024,   // one client command argument, terminator included
    MAX_CVAR_VALUE_STRING = 256,  // a setting's text: at most 255 characters
};

// The engine's single call function: a call number and that call's arguments, each
// passed as one intptr_t so that a whole slot is written on x86_64.
typedef intptr_t (*eng_syscall_t)(intptr_t cmd, ...);
// The game module's event entry, kept but never called.
typedef intptr_t (*mod_vmMain_t)(intptr_t cmd, ...);

static_assert(sizeof(intptr_t) == sizeof(void*), "addresses travel as intptr_t");

// The engine entry both hosts hand over at attach; engine.cpp answers host.h's engine
// calls through it.
void Engine_SetEntry(eng_syscall_t entry);

#endif

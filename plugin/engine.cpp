// The engine calls of host.h. Both hosts hand over the same engine entry and pass its
// calls through untouched, so they are made here once for every front-end; the
// front-end hands the entry over at attach.
#include <stdint.h>

#include "et.h"
#include "host.h"

static eng_syscall_t g_syscall = nullptr;

void Engine_SetEntry(eng_syscall_t entry) {
    g_syscall = entry;
}

void host_print(const char* text) {
    g_syscall(G_PRINT, reinterpret_cast<intptr_t>(text));
}

uint32_t host_milliseconds(void) {
    return static_cast<uint32_t>(g_syscall(G_MILLISECONDS));
}

void host_register_setting(const char* name, const char* default_value) {
    g_syscall(G_CVAR_REGISTER, static_cast<intptr_t>(0), reinterpret_cast<intptr_t>(name),
              reinterpret_cast<intptr_t>(default_value), static_cast<intptr_t>(QMM_CVAR_FLAGS));
}

void host_string_setting(const char* name, char* buffer, int32_t size) {
    buffer[0] = '\0';
    g_syscall(G_CVAR_VARIABLE_STRING_BUFFER, reinterpret_cast<intptr_t>(name),
              reinterpret_cast<intptr_t>(buffer), static_cast<intptr_t>(size));
    buffer[size - 1] = '\0';
}

int32_t host_argc(void) {
    return static_cast<int32_t>(g_syscall(G_ARGC));
}

void host_argv(int32_t index, char* buffer, int32_t size) {
    g_syscall(G_ARGV, static_cast<intptr_t>(index), reinterpret_cast<intptr_t>(buffer),
              static_cast<intptr_t>(size));
}

void host_get_userinfo(int32_t client, char* buffer, int32_t size) {
    g_syscall(G_GET_USERINFO, static_cast<intptr_t>(client), reinterpret_cast<intptr_t>(buffer),
              static_cast<intptr_t>(size));
}

void host_set_userinfo(int32_t client, const char* text) {
    g_syscall(G_SET_USERINFO, static_cast<intptr_t>(client), reinterpret_cast<intptr_t>(text));
}

// How the parts of the stand-in meet: the engine side that both hosts share, and what
// each host's own unit does for the Host that loaded a plugin of its kind. Only the
// stand-in's units include this.
#ifndef SHALVEK_SIM_STANDIN_PARTS_H
#define SHALVEK_SIM_STANDIN_PARTS_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"
#include "standin_host.h"

namespace standin {

// The host that last called into its plugin; the engine and the helpers answer for it.
extern Host* g_active;

Call make_call(Call::Kind kind, std::string name = {}, std::string text = {});

// The engine's and the host's side of every call the plugin makes, answering for the
// active host.
struct Engine {
    static Host& host();
    static void record(const Call& call);
    static void fault(const std::string& what);
    static intptr_t call(intptr_t cmd, va_list ap);
    static void format(char* out, size_t size, const char* fmt, va_list ap);
    static int32_t getint(const char* name);
};

// The game module's own entry, which a plugin has no business calling.
intptr_t game_module(intptr_t cmd, ...);

template <typename F>
F entry_as(void* p) {
    return reinterpret_cast<F>(p);
}

// --- the QMM 1.x host ---
int qmm1_attach(void* attach, int* slot);
intptr_t qmm1_vmmain(void* hook, intptr_t cmd, intptr_t client, intptr_t a1, intptr_t a2);
intptr_t qmm1_syscall(void* hook, intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2);

// --- the QMM2 host ---
// The checks the real host makes of the record before attach; each one failed is a
// fault, each one the stand-in cannot make a note.
void qmm2_check_record(Host& host);
int qmm2_attach(void* attach, int* slot, qmm2_pluginvars_t* vars);

}  // namespace standin

#endif

// The QMM 1.x stand-in: its helper table, counted from 1, and how it calls the plugin's
// entries (the engine's words passed as they are).
#include "standin_parts.h"

namespace standin {

namespace {

// QMM 1.1.3 formats into one of 8 rotating 1024-byte buffers. Results stay valid for a
// few calls; the plugin prints each at once and keeps none.
const char* helper_format(const char* fmt, ...) {
    static char buffers[QMM_FORMAT_BUFFERS][QMM_FORMAT_SIZE];
    static unsigned next = 0;
    char* out = buffers[next];
    next = (next + 1) % QMM_FORMAT_BUFFERS;
    va_list ap;
    va_start(ap, fmt);
    Engine::format(out, sizeof buffers[0], fmt, ap);
    va_end(ap);
    return out;
}

int32_t helper_getint(const char* name) { return Engine::getint(name); }

template <int N>
void helper_fault() {
    Engine::fault("helper entry " + std::to_string(N));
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

}  // namespace

pluginfuncs_t* helper_table() { return &g_helpers.funcs; }

int qmm1_attach(void* attach, int* slot) {
    return entry_as<qmm_attach_t>(attach)(&engine_syscall, &game_module, slot, &g_helpers.funcs,
                                          0);
}

intptr_t qmm1_vmmain(void* hook, intptr_t cmd, intptr_t client, intptr_t a1, intptr_t a2) {
    return entry_as<qmm_vmmain_t>(hook)(cmd, client, a1, a2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

intptr_t qmm1_syscall(void* hook, intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2) {
    return entry_as<qmm_syscall_t>(hook)(cmd, a0, a1, a2);
}

}  // namespace standin

/* A plugin that guards nothing: every hook passes. Each bundled attack scenario must
 * fail against it, which is what shows that its expectations would catch a plugin
 * that stopped guarding. */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

static int* result_slot;
static struct { const char* name; } record = {"passive"};

EXPORT void QMM_Query(void** pinfo) { *pinfo = &record; }

EXPORT int QMM_Attach(void* engfunc, void* modfunc, int* presult, void* pluginfuncs,
                      intptr_t vmbase) {
    (void)engfunc, (void)modfunc, (void)pluginfuncs, (void)vmbase;
    result_slot = presult;
    return 1;
}

EXPORT void QMM_Detach(void) {}

static intptr_t pass(void) {
    *result_slot = 0;
    return 1;
}

#define EVENT_ARGS                                                                     \
    intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4,         \
        intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10,     \
        intptr_t a11
#define UNUSED_EVENT_ARGS                                                              \
    (void)cmd, (void)a0, (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6,       \
        (void)a7, (void)a8, (void)a9, (void)a10, (void)a11

EXPORT intptr_t QMM_vmMain(EVENT_ARGS) { UNUSED_EVENT_ARGS; return pass(); }
EXPORT intptr_t QMM_vmMain_Post(EVENT_ARGS) { UNUSED_EVENT_ARGS; return pass(); }
EXPORT intptr_t QMM_syscall(intptr_t cmd, ...) { (void)cmd; return pass(); }
EXPORT intptr_t QMM_syscall_Post(intptr_t cmd, ...) { (void)cmd; return pass(); }

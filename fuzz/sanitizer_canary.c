/* A plugin with one planted fault, for the sanitizer builds only. Loaded through the
 * stand-in host, its first event must draw a sanitizer report that ends the run: that
 * shows a module the host dlopens is instrumented like the executable, and that a
 * report is fatal, so the suite and the fuzzers could not pass over a real fault.
 *   CANARY_OVERFLOW   a read past the end of a 64-slot table (AddressSanitizer)
 *   CANARY_UNDEFINED  a signed 32-bit overflow (UndefinedBehaviorSanitizer) */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

static int* result_slot;
static struct { const char* name; } record = {"canary"};
static char table[64];

EXPORT void QMM_Query(void** pinfo) { *pinfo = &record; }

EXPORT int QMM_Attach(void* engfunc, void* modfunc, int* presult, void* pluginfuncs,
                      intptr_t vmbase) {
    (void)engfunc, (void)modfunc, (void)pluginfuncs, (void)vmbase;
    result_slot = presult;
    return 1;
}

EXPORT void QMM_Detach(void) {}

EXPORT intptr_t QMM_vmMain(intptr_t cmd, intptr_t client, intptr_t a1, intptr_t a2,
                           intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7,
                           intptr_t a8, intptr_t a9, intptr_t a10, intptr_t a11) {
    (void)a1, (void)a2, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    (void)a9, (void)a10, (void)a11;
    *result_slot = 0;
#if defined(CANARY_OVERFLOW)
    /* Through a pointer, so that UBSan's bounds check on arrays does not catch it first. */
    const char* volatile slots = table;
    return slots[client + 64];
#elif defined(CANARY_UNDEFINED)
    volatile int32_t near_max = INT32_MAX - 1;
    return near_max + (int32_t)cmd + (int32_t)client;
#else
#error "define CANARY_OVERFLOW or CANARY_UNDEFINED"
#endif
}

EXPORT intptr_t QMM_vmMain_Post(intptr_t cmd, ...) {
    (void)cmd;
    *result_slot = 0;
    return 1;
}

EXPORT intptr_t QMM_syscall(intptr_t cmd, ...) {
    (void)cmd;
    *result_slot = 0;
    return 1;
}

EXPORT intptr_t QMM_syscall_Post(intptr_t cmd, ...) {
    (void)cmd;
    *result_slot = 0;
    return 1;
}

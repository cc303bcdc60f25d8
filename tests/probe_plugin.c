/* A plugin that only echoes what the host hands it, to test the stand-in host itself:
 * hooks return a mix of their arguments, and QMM_vmMain writes its event number into the
 * result slot unless the number is 0, so a missing preset shows. */
#include <stdarg.h>
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

static int* result_slot;
static struct { const char* name; } record = {"probe"};

EXPORT void QMM_Query(void** pinfo) { *pinfo = &record; }

EXPORT int QMM_Attach(void* engfunc, void* modfunc, int* presult, void* pluginfuncs,
                      intptr_t vmbase) {
    (void)engfunc, (void)modfunc, (void)pluginfuncs, (void)vmbase;
    result_slot = presult;
    return 1;
}

EXPORT void QMM_Detach(void) {}

static intptr_t mix(intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t rest) {
    return cmd + 10 * a0 + 100 * a1 + 1000 * a2 + 10000 * rest;
}

EXPORT intptr_t QMM_vmMain(intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3,
                           intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8,
                           intptr_t a9, intptr_t a10, intptr_t a11) {
    if (cmd != 0)
        *result_slot = (int)cmd;
    return mix(cmd, a0, a1, a2, a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11);
}

EXPORT intptr_t QMM_vmMain_Post(intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2,
                                intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                                intptr_t a7, intptr_t a8, intptr_t a9, intptr_t a10,
                                intptr_t a11) {
    return mix(cmd, a0, a1, a2, a3 + a4 + a5 + a6 + a7 + a8 + a9 + a10 + a11);
}

static intptr_t mix_varargs(intptr_t cmd, va_list ap) {
    intptr_t a0 = va_arg(ap, intptr_t);
    intptr_t a1 = va_arg(ap, intptr_t);
    intptr_t a2 = va_arg(ap, intptr_t);
    return mix(cmd, a0, a1, a2, 0);
}

EXPORT intptr_t QMM_syscall(intptr_t cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    intptr_t r = mix_varargs(cmd, ap);
    va_end(ap);
    return r;
}

#ifndef PROBE_LACKS_SYSCALL_POST
EXPORT intptr_t QMM_syscall_Post(intptr_t cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    intptr_t r = mix_varargs(cmd, ap);
    va_end(ap);
    return r;
}
#endif

/* A plugin that guards nothing: it takes every event the host offers and does nothing
 * with it. No engine or helper call, result 0 (pass), return 1. It is the floor every
 * event's cost is measured against, and the control the bundled attack scenarios must
 * fail against, which shows that their expectations would catch a plugin that stopped
 * guarding. Built for the benchmarks and the tests only, never shipped. */
#include <assert.h> /* host.h guards its sizes with static_assert */
#include <stdint.h>

#include "host.h"

#define EXPORT __attribute__((visibility("default")))

static int* g_result;
static plugininfo_t g_plugininfo = {"passthrough", "0", "benchmark floor", "-", "-", 0, 0, 1, 1, 0};

EXPORT void QMM_Query(plugininfo_t** pinfo) { *pinfo = &g_plugininfo; }

EXPORT int QMM_Attach(eng_syscall_t engfunc, mod_vmMain_t modfunc, int* presult,
                      pluginfuncs_t* pluginfuncs, intptr_t vmbase) {
    (void)engfunc, (void)modfunc, (void)pluginfuncs, (void)vmbase;
    g_result = presult;
    return 1;
}

EXPORT void QMM_Detach(void) {}

EXPORT intptr_t QMM_vmMain(QMM_VMMAIN_ARGS) {
    (void)cmd, (void)arg0, (void)arg1, (void)arg2, (void)arg3, (void)arg4, (void)arg5;
    (void)arg6, (void)arg7, (void)arg8, (void)arg9, (void)arg10, (void)arg11;
    *g_result = QMM_RESULT_PASS;
    return 1;
}

EXPORT intptr_t QMM_vmMain_Post(QMM_VMMAIN_ARGS) {
    (void)cmd, (void)arg0, (void)arg1, (void)arg2, (void)arg3, (void)arg4, (void)arg5;
    (void)arg6, (void)arg7, (void)arg8, (void)arg9, (void)arg10, (void)arg11;
    *g_result = QMM_RESULT_PASS;
    return 1;
}

EXPORT intptr_t QMM_syscall(intptr_t cmd, ...) {
    (void)cmd;
    *g_result = QMM_RESULT_PASS;
    return 1;
}

EXPORT intptr_t QMM_syscall_Post(intptr_t cmd, ...) {
    (void)cmd;
    *g_result = QMM_RESULT_PASS;
    return 1;
}

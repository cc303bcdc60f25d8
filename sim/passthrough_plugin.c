/* A plugin that guards nothing: it takes every event the host offers and does nothing
 * with it. No engine or helper call, result 0 (pass), return 1. It is the floor every
 * event's cost is measured against, and the control the bundled attack scenarios must
 * fail against, which shows that their expectations would catch a plugin that stopped
 * guarding. Built once for each host (PASSTHROUGH_QMM2 for QMM2), for the benchmarks and
 * the tests only, never shipped. */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

static int* g_result;

#ifndef PASSTHROUGH_QMM2
#include "qmm1.h"

static plugininfo_t g_plugininfo = {"passthrough", "0", "benchmark floor", "-", "-", 0, 0, 1, 1, 0};

EXPORT void QMM_Query(plugininfo_t** pinfo) { *pinfo = &g_plugininfo; }

EXPORT int QMM_Attach(eng_syscall_t engfunc, mod_vmMain_t modfunc, int* presult,
                      pluginfuncs_t* pluginfuncs, intptr_t vmbase) {
    (void)engfunc, (void)modfunc, (void)pluginfuncs, (void)vmbase;
    g_result = presult;
    return 1;
}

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
#else
#include "qmm2.h"

static qmm2_plugininfo_t g_plugininfo = {
    QMM2_INTERFACE_MAJOR, QMM2_INTERFACE_MINOR, "passthrough", "0", "benchmark floor", "-", "-",
    "PASSTHROUGH", 0, 0};

EXPORT void QMM_Query(qmm2_plugininfo_t** pinfo) { *pinfo = &g_plugininfo; }

EXPORT int QMM_Attach(eng_syscall_t engfunc, mod_vmMain_t modfunc, int* presult,
                      qmm2_pluginfuncs_t* pluginfuncs, qmm2_pluginvars_t* pluginvars) {
    (void)engfunc, (void)modfunc, (void)pluginfuncs, (void)pluginvars;
    g_result = presult;
    return 1;
}

static intptr_t pass(intptr_t cmd, intptr_t* args) {
    (void)cmd, (void)args;
    *g_result = QMM2_RESULT_IGNORED;
    return 1;
}

EXPORT intptr_t QMM_vmMain(intptr_t cmd, intptr_t* args) { return pass(cmd, args); }
EXPORT intptr_t QMM_vmMain_Post(intptr_t cmd, intptr_t* args) { return pass(cmd, args); }
EXPORT intptr_t QMM_syscall(intptr_t cmd, intptr_t* args) { return pass(cmd, args); }
EXPORT intptr_t QMM_syscall_Post(intptr_t cmd, intptr_t* args) { return pass(cmd, args); }
#endif

EXPORT void QMM_Detach(void) {}

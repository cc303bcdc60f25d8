/* A QMM2 plugin that only does what a test tells it, to test the QMM2 stand-in itself:
 * each hook's event or call number picks a behaviour (below), and the hook returns its
 * first argument word as it arrived. Variants: PROBE_MINOR and PROBE_MAJOR declare
 * another interface, PROBE_CONST puts the record in read-only memory. */
#include <stdint.h>

#include "qmm2.h"

#define EXPORT __attribute__((visibility("default")))

#ifndef PROBE_MAJOR
#define PROBE_MAJOR QMM2_INTERFACE_MAJOR
#endif
#ifndef PROBE_MINOR
#define PROBE_MINOR QMM2_INTERFACE_MINOR
#endif
#ifdef PROBE_CONST
#define RECORD_CONST const
#else
#define RECORD_CONST
#endif

static RECORD_CONST qmm2_plugininfo_t record = {
    PROBE_MAJOR, PROBE_MINOR, "probe", "0", "stand-in test", "-", "-", "PROBE", 0, 0};

static int* result;
static qmm2_pluginfuncs_t* helpers;

/* The numbers a hook acts on. */
enum {
    LEAVE_RESULT = 99,       /* writes nothing into the result cell */
    FORMAT_OTHER_ID = 98,    /* VarArgs with an id that is not the record's */
    CALL_LOG_WRITER = 97,    /* helper 0, which the plugin must not call */
    READ_SETTING = 96,       /* GetIntCvar of sv_maxclients with the right id */
};

EXPORT void QMM_Query(qmm2_plugininfo_t** pinfo) { *pinfo = (qmm2_plugininfo_t*)&record; }

EXPORT int QMM_Attach(eng_syscall_t engfunc, mod_vmMain_t modfunc, int* presult,
                      qmm2_pluginfuncs_t* pluginfuncs, qmm2_pluginvars_t* pluginvars) {
    (void)engfunc, (void)modfunc, (void)pluginvars;
    result = presult;
    helpers = pluginfuncs;
    return 1;
}

EXPORT void QMM_Detach(void) {}

static intptr_t hook(intptr_t cmd, intptr_t* args) {
    static const char other[] = "not the record";
    switch (cmd) {
    case LEAVE_RESULT:
        return args[0];
    case FORMAT_OTHER_ID:
        helpers->varargs((qmm2_plid_t)(const void*)other, "%d", 1);
        break;
    case CALL_LOG_WRITER:
        helpers->writelog();
        break;
    case READ_SETTING:
        *result = QMM2_RESULT_IGNORED;
        return helpers->getintcvar(&record, "sv_maxclients");
    }
    *result = QMM2_RESULT_IGNORED;
    return args[0];
}

EXPORT intptr_t QMM_vmMain(intptr_t cmd, intptr_t* args) { return hook(cmd, args); }
EXPORT intptr_t QMM_vmMain_Post(intptr_t cmd, intptr_t* args) { return hook(cmd, args); }
EXPORT intptr_t QMM_syscall(intptr_t cmd, intptr_t* args) { return hook(cmd, args); }
EXPORT intptr_t QMM_syscall_Post(intptr_t cmd, intptr_t* args) { return hook(cmd, args); }

// The QMM 1.x front-end: the record, the seven entry points, and the host functions the
// guards call, answered through what QMM 1.x hands over at attach.
#include <stdint.h>

#include "guards.h"
#include "host.h"
#include "qmm1.h"

static plugininfo_t g_plugininfo = {
    kPluginName, kPluginVersion, kPluginDescription, kPluginAuthor, kPluginUrl, 0, 0, 1, 1, 0,
};

static mod_vmMain_t g_vmMain = nullptr;
static int* g_result = nullptr;
static pluginfuncs_t* g_pluginfuncs = nullptr;
static intptr_t g_vmbase = 0;

// ---------------------------------------------------------------------------------------
// The host functions of host.h that differ by host; the engine calls are engine.cpp's.

const char* host_format_banner(const char* format, const char* name, const char* version,
                               const char* author) {
    return g_pluginfuncs->format(format, name, version, author);
}

const char* host_format_client(const char* format, int32_t client) {
    return g_pluginfuncs->format(format, client);
}

const char* host_format_client_fitting_text(const char* format, int32_t client,
                                            const char* text) {
    return g_pluginfuncs->format(format, client, text);
}

const char* host_format_fitting_text(const char* format, const char* text) {
    return g_pluginfuncs->format(format, text);
}

int32_t host_setting(const char* name) {
    return g_pluginfuncs->getint(name);
}

intptr_t host_pass(intptr_t value) {
    *g_result = QMM_RESULT_PASS;
    return value;
}

intptr_t host_supersede(intptr_t value) {
    *g_result = QMM_RESULT_SUPERSEDE;
    return value;
}

// ---------------------------------------------------------------------------------------
// Entry points.

// Called by the host at any time, attached or not, to learn what the plugin is. Stores
// the record's address through pinfo; touches nothing else.
QMM_EXPORT void QMM_Query(plugininfo_t** pinfo) {
    *pinfo = &g_plugininfo;
}

// Called once the host has loaded the plugin (and again if it attaches it anew). Keeps
// the host's and the engine's entries for the plugin's life, prints the banner and
// registers the settings. Nothing else may be called before it. Returns 1: the plugin
// never refuses to attach.
QMM_EXPORT int QMM_Attach(eng_syscall_t engfunc, mod_vmMain_t modfunc, int* presult,
                          pluginfuncs_t* pluginfuncs, intptr_t vmbase) {
    Engine_SetEntry(engfunc);
    g_vmMain = modfunc;
    g_result = presult;
    g_vmbase = vmbase;
    g_pluginfuncs = pluginfuncs;
    Guards_Attach();
    return 1;
}

// Called before the host unloads the plugin. The tables and globals stay as they are:
// nothing is owned that would need freeing.
QMM_EXPORT void QMM_Detach(void) {}

// Called for every event the engine sends the game module, before the game module sees
// it. Writes pass or supersede into the result slot on every path; returns 1, or on a
// refused connect the address of the text the refused client is shown.
QMM_EXPORT intptr_t QMM_vmMain(QMM_VMMAIN_ARGS) {
    (void)arg1, (void)arg2, (void)arg3, (void)arg4, (void)arg5, (void)arg6;
    (void)arg7, (void)arg8, (void)arg9, (void)arg10, (void)arg11;
    return Guards_Event(cmd, arg0);
}

// Called after the game module has handled an event. Only passes.
QMM_EXPORT intptr_t QMM_vmMain_Post(QMM_VMMAIN_ARGS) {
    (void)cmd, (void)arg0, (void)arg1, (void)arg2, (void)arg3, (void)arg4, (void)arg5;
    (void)arg6, (void)arg7, (void)arg8, (void)arg9, (void)arg10, (void)arg11;
    return host_pass(1);
}

// Called for every call the game module makes into the engine, before the engine sees
// it. Only passes.
QMM_EXPORT intptr_t QMM_syscall(intptr_t cmd, ...) {
    (void)cmd;
    return host_pass(1);
}

// Called after the engine has answered such a call. Only passes.
QMM_EXPORT intptr_t QMM_syscall_Post(intptr_t cmd, ...) {
    (void)cmd;
    return host_pass(1);
}

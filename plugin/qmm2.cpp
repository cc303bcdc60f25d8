// The QMM2 front-end (plugin interface 4.x, i386 and x86_64): the record, the seven
// entry points, and the host functions the guards call, answered through what QMM2
// hands over at attach.
#include <stdint.h>

#include "guards.h"
#include "host.h"
#include "qmm2.h"

// Writable on purpose: a host that takes the record for an old one writes into it, and
// a const record would sit in memory that is read-only after relocation.
static qmm2_plugininfo_t g_plugininfo = {
    QMM2_INTERFACE_MAJOR, QMM2_INTERFACE_MINOR, kPluginName, kPluginVersion,
    kPluginDescription,   kPluginAuthor,        kPluginUrl,  "SHALVEK",
    0,                    0,
};

static int* g_result = nullptr;
static qmm2_pluginfuncs_t* g_pluginfuncs = nullptr;

// Every helper takes the plugin id first: the record's address.
static qmm2_plid_t plid() {
    return &g_plugininfo;
}

// An event argument is an engine int read back as intptr_t; on x86_64 its upper half is
// not set by the engine (-1 arrives as 0xffffffff), so only the low 32 bits count.
static intptr_t event_word(intptr_t word) {
    return static_cast<int32_t>(word);
}

// ---------------------------------------------------------------------------------------
// The host functions of host.h that differ by host; the engine calls are engine.cpp's.

const char* host_format_banner(const char* format, const char* name, const char* version,
                               const char* author) {
    return g_pluginfuncs->varargs(plid(), format, name, version, author);
}

const char* host_format_client(const char* format, int32_t client) {
    return g_pluginfuncs->varargs(plid(), format, client);
}

const char* host_format_client_fitting_text(const char* format, int32_t client,
                                            const char* text) {
    return g_pluginfuncs->varargs(plid(), format, client, text);
}

const char* host_format_fitting_text(const char* format, const char* text) {
    return g_pluginfuncs->varargs(plid(), format, text);
}

int32_t host_setting(const char* name) {
    return static_cast<int32_t>(g_pluginfuncs->getintcvar(plid(), name));
}

intptr_t host_pass(intptr_t value) {
    *g_result = QMM2_RESULT_IGNORED;
    return value;
}

intptr_t host_supersede(intptr_t value) {
    *g_result = QMM2_RESULT_SUPERSEDE;
    return value;
}

// ---------------------------------------------------------------------------------------
// Entry points.

// Called by the host right after loading, before anything else, and at any time after:
// stores the record's address through pinfo and touches nothing else.
QMM_EXPORT void QMM_Query(qmm2_plugininfo_t** pinfo) {
    *pinfo = &g_plugininfo;
}

// Called once the host has checked the record and found the other six entry points.
// Keeps the engine entry, the result cell and the helper table for the plugin's life,
// prints the banner and registers the settings; the engine entry may be called at once. Returns 1: the plugin
// never refuses to attach.
QMM_EXPORT int QMM_Attach(eng_syscall_t engfunc, mod_vmMain_t modfunc, int* presult,
                          qmm2_pluginfuncs_t* pluginfuncs, qmm2_pluginvars_t* pluginvars) {
    (void)modfunc, (void)pluginvars;  // neither is needed
    Engine_SetEntry(engfunc);
    g_result = presult;
    g_pluginfuncs = pluginfuncs;
    Guards_Attach();
    return 1;
}

// Called before the host unloads the plugin, and also when it gives up on loading it
// without any attach (a hook missing, an attach refused). Touches nothing, so it is safe
// at any time.
QMM_EXPORT void QMM_Detach(void) {}

// Called for every event the engine sends the game module, before the game module sees
// it. args holds the event's arguments, the client number first. Writes ignored or
// supersede into the result cell on every path; returns 1, or on a refused connect the
// address of the static text the refused client is shown.
QMM_EXPORT intptr_t QMM_vmMain(intptr_t cmd, intptr_t* args) {
    return Guards_Event(event_word(cmd), event_word(args[0]));
}

// Called after the game module has handled an event, superseded or not. Only passes.
QMM_EXPORT intptr_t QMM_vmMain_Post(intptr_t cmd, intptr_t* args) {
    (void)cmd, (void)args;
    return host_pass(1);
}

// Called for every call the game module makes into the engine, before the engine sees
// it. Only passes.
QMM_EXPORT intptr_t QMM_syscall(intptr_t cmd, intptr_t* args) {
    (void)cmd, (void)args;
    return host_pass(1);
}

// Called after the engine has answered such a call. Only passes.
QMM_EXPORT intptr_t QMM_syscall_Post(intptr_t cmd, intptr_t* args) {
    (void)cmd, (void)args;
    return host_pass(1);
}

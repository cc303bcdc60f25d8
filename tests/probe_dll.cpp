// A DLL with the seven QMM2 entry points and one thing no release DLL may have, for the
// DLL check to refuse:
//   PROBE_MANGLED        the entry points with C++ names, as without extern "C"
//   PROBE_STDCALL        the entry points __stdcall: on win32 their names carry the bytes
//                        of their arguments (QMM_Query@4), and QMM2 finds none of them
//   PROBE_WIDE_DIVISION  a division of numbers twice a register's width, which is
//                        libgcc's; linked with -shared-libgcc, the DLL imports libgcc's DLL
//   PROBE_DEF_ONLY       the entry points unmarked, exported by a module-definition file
// The check reads the file and never loads it; the entry points only have to be there.
#include <stdint.h>

#include "qmm2.h"

#if defined(PROBE_MANGLED)
#define PROBE_ENTRY __declspec(dllexport)
#elif defined(PROBE_DEF_ONLY)
#define PROBE_ENTRY extern "C"
#elif defined(PROBE_STDCALL)
#define PROBE_ENTRY extern "C" __declspec(dllexport) __stdcall
#else
#define PROBE_ENTRY extern "C" __declspec(dllexport)
#endif

#if defined(PROBE_WIDE_DIVISION) && UINTPTR_MAX == UINT32_MAX
typedef uint64_t wide_t;
#elif defined(PROBE_WIDE_DIVISION)
typedef unsigned __int128 wide_t;
#endif

static qmm2_plugininfo_t record = {
    QMM2_INTERFACE_MAJOR, QMM2_INTERFACE_MINOR, "probe", "0", "DLL check probe", "-", "-",
    "PROBE", 0, 0};
static int* result;

PROBE_ENTRY void QMM_Query(qmm2_plugininfo_t** pinfo) {
    *pinfo = &record;
}

PROBE_ENTRY int QMM_Attach(eng_syscall_t, mod_vmMain_t, int* presult, qmm2_pluginfuncs_t*,
                           qmm2_pluginvars_t*) {
    result = presult;
    return 1;
}

PROBE_ENTRY void QMM_Detach(void) {}

static intptr_t pass(intptr_t cmd, intptr_t* args) {
    *result = QMM2_RESULT_IGNORED;
#ifdef PROBE_WIDE_DIVISION
    return static_cast<intptr_t>(static_cast<wide_t>(cmd) / static_cast<wide_t>(args[0] | 1));
#else
    (void)cmd, (void)args;
    return 1;
#endif
}

PROBE_ENTRY intptr_t QMM_vmMain(intptr_t cmd, intptr_t* args) {
    return pass(cmd, args);
}

PROBE_ENTRY intptr_t QMM_vmMain_Post(intptr_t cmd, intptr_t* args) {
    return pass(cmd, args);
}

PROBE_ENTRY intptr_t QMM_syscall(intptr_t cmd, intptr_t* args) {
    return pass(cmd, args);
}

PROBE_ENTRY intptr_t QMM_syscall_Post(intptr_t cmd, intptr_t* args) {
    return pass(cmd, args);
}

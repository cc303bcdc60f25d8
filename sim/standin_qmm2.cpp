// The QMM2 stand-in: the checks of the record, its helper table, counted from 0 and
// checked for the plugin id, and hooks called with an argument array and a preset
// result.
#include "standin_parts.h"

namespace standin {

namespace {

// QMM2's helpers take the plugin id first, which is the record's address; any other
// value would make the real host act for another plugin, or for none.
bool qmm2_own_id(qmm2_plid_t plid, int index) {
    if (plid == static_cast<const void*>(Engine::host().record()))
        return true;
    Engine::fault("qmm2 helper " + std::to_string(index) + " with another plugin id");
    return false;
}

char* qmm2_varargs(qmm2_plid_t plid, const char* fmt, ...) {
    // The real host formats into one of 16 rotating 1024-byte buffers.
    static char buffers[QMM2_VARARGS_BUFFERS][QMM2_VARARGS_SIZE];
    static unsigned next = 0;
    char* out = buffers[next];
    next = (next + 1) % QMM2_VARARGS_BUFFERS;
    out[0] = '\0';
    if (!qmm2_own_id(plid, QMM2_HELPER_VARARGS))
        return out;
    va_list ap;
    va_start(ap, fmt);
    Engine::format(out, sizeof buffers[0], fmt, ap);
    va_end(ap);
    return out;
}

intptr_t qmm2_getintcvar(qmm2_plid_t plid, const char* name) {
    if (!qmm2_own_id(plid, QMM2_HELPER_GETINTCVAR))
        return 0;
    return Engine::getint(name);
}

template <int N>
void qmm2_helper_fault() {
    Engine::fault("qmm2 helper " + std::to_string(N));
}

// QMM2's table, counted from 0, with the entries past the two the plugin may call as
// long as the real one's first twenty, each a fault.
struct Qmm2HelperTable {
    qmm2_pluginfuncs_t funcs;
    qmm2_helper_unused_t beyond[14];
};

Qmm2HelperTable g_qmm2_helpers = {
    {&qmm2_helper_fault<0>, &qmm2_varargs, &qmm2_helper_fault<2>, &qmm2_helper_fault<3>,
     &qmm2_helper_fault<4>, &qmm2_getintcvar},
    {&qmm2_helper_fault<6>, &qmm2_helper_fault<7>, &qmm2_helper_fault<8>, &qmm2_helper_fault<9>,
     &qmm2_helper_fault<10>, &qmm2_helper_fault<11>, &qmm2_helper_fault<12>,
     &qmm2_helper_fault<13>, &qmm2_helper_fault<14>, &qmm2_helper_fault<15>,
     &qmm2_helper_fault<16>, &qmm2_helper_fault<17>, &qmm2_helper_fault<18>,
     &qmm2_helper_fault<19>},
};

}  // namespace

qmm2_pluginfuncs_t* qmm2_helper_table() { return &g_qmm2_helpers.funcs; }

void qmm2_check_record(Host& host) {
    const auto* info = static_cast<const qmm2_plugininfo_t*>(host.record());
    if (info->interface_major != QMM2_INTERFACE_MAJOR || info->interface_minor < 0 ||
        info->interface_minor > kQmm2HostMinor)
        host.faults.push_back("record of interface " + std::to_string(info->interface_major) +
                              ":" + std::to_string(info->interface_minor) + ", which a 4:" +
                              std::to_string(kQmm2HostMinor) + " host refuses");
    // A record in memory made read-only after relocation would kill a host that writes
    // into it.
    switch (platform::writable(info)) {
    case platform::Memory::Writable: break;
    case platform::Memory::ReadOnly: host.faults.push_back("record in read-only memory"); break;
    case platform::Memory::Unknown:
        host.notes.push_back("cannot tell whether the record is in writable memory: not checked");
        break;
    }
    if (!info->name || !info->version || !info->logtag)
        host.faults.push_back("record without a name, version or log tag");
}

int qmm2_attach(void* attach, int* slot, qmm2_pluginvars_t* vars) {
    return entry_as<qmm2_attach_t>(attach)(&engine_syscall, &game_module, slot,
                                           &g_qmm2_helpers.funcs, vars);
}

void Host::check_pre_hook(const char* hook, intptr_t cmd) {
    if (kind_ == HostKind::Qmm2 && *slot_ == QMM2_RESULT_UNUSED)
        Engine::fault(std::string(hook) + "(" + std::to_string(cmd) + ") did not set the result");
}

intptr_t Host::call_qmm2(void* hook, intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2) {
    // The engine passes ints; QMM2 reads them back as words, so on x86_64 the upper
    // half is whatever the engine left there: zero whatever the sign, unless a test
    // sets qmm2_upper_half.
    const uintptr_t upper = sizeof(uintptr_t) > 4 ? static_cast<uintptr_t>(qmm2_upper_half) << 16 << 16 : 0;
    auto word = [upper](intptr_t v) {
        return static_cast<intptr_t>(static_cast<uintptr_t>(static_cast<uint32_t>(v)) | upper);
    };
    intptr_t args[QMM2_EVENT_ARGS] = {word(a0), word(a1), word(a2)};
    return entry_as<qmm2_hook_t>(hook)(cmd, args);
}

}  // namespace standin

// A Host: the loaded plugin, which of the two hosts it speaks, and the entry points
// called the way that host calls them.
#include "standin_parts.h"


namespace standin {

// The seven entry points as found; their types depend on the host the record names.
struct Host::Loaded {
    platform::Library* library = nullptr;
    void* query = nullptr;
    void* attach = nullptr;
    void* detach = nullptr;
    void* vmmain = nullptr;
    void* vmmain_post = nullptr;
    void* syscall = nullptr;
    void* syscall_post = nullptr;
    void* record = nullptr;  // what QMM_Query handed back at load
    ~Loaded() {
        if (library)
            platform::close_library(library);
    }
};

namespace {

// A host calls QMM_Query before it knows whose record the plugin holds. Both hosts'
// QMM_Query store one address through a pointer, so the call is the same whatever the
// record's type; only clang's check of function types would tell the two apart.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void* query_record(void* query) {
    void* record = nullptr;
    entry_as<void (*)(void**)>(query)(&record);
    return record;
}

}  // namespace

std::unique_ptr<Host> Host::load(const std::string& plugin_path, std::string* error) {
    std::string ignored;
    if (!error)
        error = &ignored;
    if (!platform::check_architecture(plugin_path, error))
        return nullptr;
    auto so = std::make_unique<Loaded>();
    so->library = platform::load_library(plugin_path, error);
    if (!so->library)
        return nullptr;

    const char* missing = nullptr;
    auto entry = [&](const char* name) {
        void* p = platform::find_symbol(so->library, name);
        if (!p && !missing)
            missing = name;
        return p;
    };
    so->query = entry("QMM_Query");
    so->attach = entry("QMM_Attach");
    so->detach = entry("QMM_Detach");
    so->vmmain = entry("QMM_vmMain");
    so->vmmain_post = entry("QMM_vmMain_Post");
    so->syscall = entry("QMM_syscall");
    so->syscall_post = entry("QMM_syscall_Post");
    if (missing) {
        *error = plugin_path + ": no entry point " + missing;
        return nullptr;
    }

    std::unique_ptr<Host> host(new Host());
    // Both hosts' QMM_Query store one address; what it points to tells them apart.
    so->record = query_record(so->query);
    host->so_ = std::move(so);
    host->settings["sv_maxclients"] = "20";
    const void* record = host->so_->record;
    if (!record) {
        *error = plugin_path + ": QMM_Query gave no record";
        return nullptr;
    }
    const intptr_t first = *static_cast<const intptr_t*>(record);
    if (first >= 0 && first <= QMM2_OLD_RECORD_ABOVE) {
        host->kind_ = HostKind::Qmm2;
        qmm2_check_record(*host);
    }
    return host;
}

Host::~Host() {
    if (g_active == this)
        g_active = nullptr;
}

void* Host::record() const {
    return so_->record;
}

void* Host::symbol(const char* name) const {
    return platform::find_symbol(so_->library, name);
}

void Host::activate() {
    g_active = this;
    *slot_ = unset_result();
}

void Host::move_result_slot() {
    int* old = slot_;
    slot_ = slot_ == &slots_[0] ? &slots_[1] : &slots_[0];
    *old = kResultUnset;
    *slot_ = kResultUnset;
}

plugininfo_t* Host::query() {
    activate();
    plugininfo_t* info = nullptr;
    entry_as<qmm_query_t>(so_->query)(&info);
    return info;
}

qmm2_plugininfo_t* Host::query_qmm2() {
    activate();
    qmm2_plugininfo_t* info = nullptr;
    entry_as<qmm2_query_t>(so_->query)(&info);
    return info;
}

int Host::attach() {
    activate();
    if (kind_ == HostKind::Qmm2)
        return qmm2_attach(so_->attach, slot_, &pluginvars_);
    return qmm1_attach(so_->attach, slot_);
}

void Host::detach() {
    activate();
    entry_as<qmm_detach_t>(so_->detach)();
}

intptr_t Host::vmMain(intptr_t cmd, intptr_t client, intptr_t a1, intptr_t a2) {
    activate();
    if (kind_ == HostKind::Qmm2) {
        const intptr_t ret = call_qmm2(so_->vmmain, cmd, client, a1, a2);
        check_pre_hook("vmMain", cmd);
        return ret;
    }
    return qmm1_vmmain(so_->vmmain, cmd, client, a1, a2);
}

intptr_t Host::vmMain_Post(intptr_t cmd, intptr_t client, intptr_t a1, intptr_t a2) {
    activate();
    if (kind_ == HostKind::Qmm2)
        return call_qmm2(so_->vmmain_post, cmd, client, a1, a2);
    return qmm1_vmmain(so_->vmmain_post, cmd, client, a1, a2);
}

intptr_t Host::syscall(intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2) {
    activate();
    if (kind_ == HostKind::Qmm2) {
        const intptr_t ret = call_qmm2(so_->syscall, cmd, a0, a1, a2);
        check_pre_hook("syscall", cmd);
        return ret;
    }
    return qmm1_syscall(so_->syscall, cmd, a0, a1, a2);
}

intptr_t Host::syscall_Post(intptr_t cmd, intptr_t a0, intptr_t a1, intptr_t a2) {
    activate();
    if (kind_ == HostKind::Qmm2)
        return call_qmm2(so_->syscall_post, cmd, a0, a1, a2);
    return qmm1_syscall(so_->syscall_post, cmd, a0, a1, a2);
}

intptr_t Host::command(int client, const std::vector<std::string>& words) {
    args = words;
    return vmMain(GAME_CLIENT_COMMAND, client);
}

}  // namespace standin

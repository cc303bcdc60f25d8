// shalvek-demo: loads the plugin into the stand-in host the way QMM does, attaches it,
// and shows what a server admin would see: the record QMM reads, the console banner and
// the settings the plugin registers with their defaults.
//
//   shalvek-demo [PLUGIN.so]     (default: the plugin this build made, or $SHALVEK_PLUGIN)
#include <cstdio>
#include <string>

#include "standin_host.h"

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : standin::Host::default_plugin_path();
    std::string error;
    auto host = standin::Host::load(path, &error);
    if (!host) {
        fprintf(stderr, "shalvek-demo: %s\n", error.c_str());
        return 1;
    }
    printf("plugin     %s\n", path.c_str());

    const plugininfo_t* info = host->query();
    if (!info) {
        fprintf(stderr, "shalvek-demo: QMM_Query gave no record\n");
        return 1;
    }
    auto text = [](const char* s) { return s ? s : "(null)"; };
    printf("name       %s\n", text(info->name));
    printf("version    %s\n", text(info->version));
    printf("author     %s\n", text(info->author));
    printf("about      %s\n", text(info->description));
    printf("web        %s\n", text(info->url));

    int attached = host->attach();
    printf("\nQMM_Attach returned %d; the server console shows:\n", attached);
    for (const std::string& line : host->console)
        printf("  %s%s", line.c_str(), !line.empty() && line.back() == '\n' ? "" : "\n");

    printf("\nsettings registered (name, default):\n");
    for (const standin::Call& call : host->trace)
        if (call.kind == standin::Call::Register)
            printf("  %-16s %s\n", call.name.c_str(), call.text.c_str());

    for (const std::string& fault : host->faults)
        fprintf(stderr, "shalvek-demo: the plugin made a call it must not: %s\n", fault.c_str());
    return host->faults.empty() && attached == 1 ? 0 : 1;
}

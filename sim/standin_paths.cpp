// The plugin a test, a fuzzer or a benchmark loads by default: the build's own, by the
// path it has on the build machine. In a unit of its own so that the simulator, which
// goes where that path does not exist, carries no trace of it.
#include "platform.h"
#include "standin_host.h"

#include <cstdlib>

#ifndef SHALVEK_PLUGIN_PATH
#define SHALVEK_PLUGIN_PATH "shalvek_qmm.so"
#endif
#ifndef SHALVEK_TESTEXPORTS_PATH
#define SHALVEK_TESTEXPORTS_PATH "shalvek_qmm_testexports.so"
#endif

namespace standin {

std::string Host::default_plugin_path() {
    const char* env = getenv("SHALVEK_PLUGIN");
    return env && *env ? env : SHALVEK_PLUGIN_PATH;
}

std::string Host::testexports_plugin_path() {
    const char* env = getenv("SHALVEK_TESTEXPORTS");
    if (env && *env)
        return env;
    // The build names each test build after its release file: NAME.so, NAME_testexports.so.
    const char* plugin = getenv("SHALVEK_PLUGIN");
    const std::string suffix = platform::kLibrarySuffix;
    if (plugin && *plugin) {
        std::string path = plugin;
        if (path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return path.substr(0, path.size() - suffix.size()) + "_testexports" + suffix;
    }
    return SHALVEK_TESTEXPORTS_PATH;
}

}  // namespace standin

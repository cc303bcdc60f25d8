// shalvek-sim: replays scenario files against the plugin through the stand-in host, so
// an admin can see, without a game server, what the plugin lets through, what it
// answers and what the console shows under the settings they mean to use.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform.h"
#include "runner.h"
#include "scenario.h"
#include "standin_host.h"

// The plugin files a release packs beside this program, in the order they are tried.
// Windows has QMM2 only.
#if defined(_WIN32) && defined(_WIN64)
#define SHALVEK_SIM_BESIDE "shalvek_qmm2_x64.dll"
#define SHALVEK_SIM_HOSTS "QMM2"
#elif defined(_WIN32)
#define SHALVEK_SIM_BESIDE "shalvek_qmm2_x86.dll"
#define SHALVEK_SIM_HOSTS "QMM2"
#elif defined(__i386__)
#define SHALVEK_SIM_BESIDE "shalvek_qmm.so shalvek_qmm2_i386.so"
#define SHALVEK_SIM_HOSTS "QMM 1.x or QMM2"
#else
#define SHALVEK_SIM_BESIDE "shalvek_qmm2_x86_64.so"
#define SHALVEK_SIM_HOSTS "QMM 1.x or QMM2"
#endif

namespace {

const char kUsage[] =
    "usage: shalvek-sim [--plugin PATH] [--json] [--trace] [--quiet] FILE...\n"
    "  Replays each scenario FILE ('-' for standard input) against a fresh load of the\n"
    "  plugin, the settings at their registered defaults until a step sets them.\n"
    "  --plugin PATH  the plugin to load, for " SHALVEK_SIM_HOSTS ": its record tells which\n"
    "                 (default: the first of " SHALVEK_SIM_BESIDE " beside this\n"
    "                 program)\n"
    "  --json         one JSON object per step and a summary per file, nothing else\n"
    "  --trace        every engine and helper call the plugin makes, too\n"
    "  --quiet        only the summary of each file\n"
    "Exit status: 0 every expectation held, 1 one failed, 2 bad input.\n";

enum { EXIT_MET = 0, EXIT_FAILED = 1, EXIT_BAD_INPUT = 2 };

// A simulator unpacked from a release runs far from the build that made it: the plugin
// to load is one packed beside it, the release's files of this program's architecture
// in the order of SHALVEK_SIM_BESIDE. SHALVEK_PLUGIN wins, for the tests of a build.
// Empty, with *message saying where it looked, when there is none.
std::string default_plugin(const char* argv0, std::string* message) {
    const char* env = getenv("SHALVEK_PLUGIN");
    if (env && *env)
        return env;
    std::string why;
    const std::string folder = standin::platform::program_folder(argv0, &why);
    if (folder.empty()) {
        *message = "found no plugin to load: " + why + "; name one with --plugin";
        return std::string();
    }
    const std::string names = SHALVEK_SIM_BESIDE;
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find(' ', at);
        if (end == std::string::npos)
            end = names.size();
        const std::string beside = folder + names.substr(at, end - at);
        if (FILE* f = fopen(beside.c_str(), "rb")) {
            fclose(f);
            return beside;
        }
        at = end + 1;
    }
    *message = "found no plugin beside this program: looked in " + folder + " for " + names +
               "; name one with --plugin";
    return std::string();
}

int bad_usage(const std::string& message) {
    std::cerr << "shalvek-sim: " << message << "\n" << kUsage;
    return EXIT_BAD_INPUT;
}

bool read_all(FILE* f, std::string* text) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text->append(buffer, n);
    return !ferror(f);
}

// The whole file, or false with a message naming it.
bool read_file(const std::string& path, std::string* text, std::string* message) {
    if (path == "-") {
        if (read_all(stdin, text))
            return true;
        *message = "standard input: cannot read: " + std::string(strerror(errno));
        return false;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *message = path + ": cannot open: " + strerror(errno);
        return false;
    }
    bool ok = read_all(f, text);
    int error = errno;
    fclose(f);
    if (!ok)
        *message = path + ": cannot read: " + strerror(error);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    standin::platform::binary_standard_streams();
    sim::Options options;
    std::string plugin;
    bool plugin_named = false;
    std::vector<std::string> files;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
            files.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--plugin") {
            if (i + 1 >= argc)
                return bad_usage("--plugin needs a path");
            plugin = argv[++i];
            plugin_named = true;
        } else if (arg.compare(0, 9, "--plugin=") == 0) {
            plugin = arg.substr(9);
            plugin_named = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return EXIT_MET;
        } else {
            return bad_usage("unknown option '" + arg + "'");
        }
    }
    if (files.empty())
        return bad_usage("no scenario file given");
    if (plugin_named && plugin.empty())
        return bad_usage("--plugin needs a path");
    if (!plugin_named) {
        std::string message;
        plugin = default_plugin(argc > 0 ? argv[0] : nullptr, &message);
        if (plugin.empty()) {
            std::cerr << "shalvek-sim: " << message << "\n";
            return EXIT_BAD_INPUT;
        }
    }

    // Every file is read and checked before anything runs: a mistake in the last file
    // must not leave a run of the first ones looking like a success.
    std::vector<scenario::Scenario> scenarios;
    bool bad = false;
    bool stdin_taken = false;
    for (const std::string& path : files) {
        if (path == "-" && stdin_taken) {
            std::cerr << "shalvek-sim: standard input named twice\n";
            bad = true;
            continue;
        }
        stdin_taken = stdin_taken || path == "-";
        std::string text, message;
        if (!read_file(path, &text, &message)) {
            std::cerr << "shalvek-sim: " << message << "\n";
            bad = true;
            continue;
        }
        scenario::Scenario sc;
        scenario::Error error;
        if (!scenario::parse(path == "-" ? "<stdin>" : path, text, &sc, &error)) {
            std::cerr << error.str() << "\n";
            bad = true;
            continue;
        }
        scenarios.push_back(std::move(sc));
    }
    if (bad)
        return EXIT_BAD_INPUT;

    int ok = 0;
    for (const scenario::Scenario& sc : scenarios) {
        std::string error;
        auto host = standin::Host::load(plugin, &error);
        if (!host) {
            std::cout.flush();
            std::cerr << "shalvek-sim: " << error << "\n";
            return EXIT_BAD_INPUT;
        }
        sim::Tally tally = sim::run(sc, *host, plugin, options, std::cout, std::cerr);
        ok += tally.ok() ? 1 : 0;
    }
    const int total = static_cast<int>(scenarios.size());
    if (total > 1)
        sim::print_total(total, ok, options, std::cout);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "shalvek-sim: cannot write the output\n";
        return EXIT_BAD_INPUT;
    }
    return ok == total ? EXIT_MET : EXIT_FAILED;
}

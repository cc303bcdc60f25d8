// shalvek-count: sends each benchmark case a fixed number of times, for counting the
// plugin's instructions under callgrind. Before the sends the statistics are zeroed and
// after them dumped under the case's id, so each dump holds that case's sends and
// nothing of the loading, the setup or the first send (which also binds the plugin's
// library calls). Outside valgrind the requests do nothing and the run only checks that
// every case still takes the path it is meant to measure.
//
//   shalvek-count [--iterations N] [--only ID]   run (N defaults to 200)
//   shalvek-count --list                         ID, target, kind and label of each case
#include <alloca.h>
#include <valgrind/callgrind.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "events.h"
#include "info.h"

namespace {

int usage(const char* why) {
    fprintf(stderr,
            "shalvek-count: %s\n"
            "usage: shalvek-count [--iterations N] [--only ID] | --list\n",
            why);
    return 2;
}

bool parse_count(const char* text, long* out) {
    char* end = nullptr;
    errno = 0;
    const long n = strtol(text, &end, 10);
    if (errno || end == text || *end || n < 1 || n > 1000000)
        return false;
    *out = n;
    return true;
}

}  // namespace

__attribute__((noinline)) int run(int argc, char** argv) {
    long iterations = 200;
    bool list = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--list") {
            list = true;
        } else if (flag == "--iterations" || flag == "--only") {
            if (i + 1 == argc)
                return usage((flag + " needs a value").c_str());
            const char* value = argv[++i];
            if (flag == "--only")
                only = value;
            else if (!parse_count(value, &iterations))
                return usage(("--iterations takes a number from 1 to 1000000, not '" +
                              std::string(value) + "'").c_str());
        } else {
            return usage(("unknown argument '" + flag + "'").c_str());
        }
    }

    const bench::Fixtures fixtures = bench::load_fixtures(SHALVEK_FIXTURES_DIR);
    const std::vector<bench::Case> cases = bench::event_cases(fixtures);
    const std::vector<bench::InfoCase> infos = bench::info_cases(fixtures);

    if (list) {
        for (const bench::Case& c : cases)
            printf("%s\t%ld\tevent\t%s\n", c.id.c_str(), c.target, c.label.c_str());
        for (const bench::InfoCase& c : infos) {
            printf("info_%s_lookups\t0\tinfo\tlookups cl_guid, ip, name, %s\n", c.id.c_str(),
                   c.label.c_str());
            printf("info_%s_find\t0\tinfo\tone walk for the three, %s\n", c.id.c_str(),
                   c.label.c_str());
            printf("info_%s_sets\t0\tinfo\tsets name, cl_guid, ip, %s\n", c.id.c_str(),
                   c.label.c_str());
        }
        return 0;
    }

    bool known = only.empty();
    int failures = 0;
    const std::string plugin = standin::Host::default_plugin_path();
    for (const bench::Case& c : cases) {
        if (!only.empty() && only != c.id)
            continue;
        known = true;
        std::unique_ptr<standin::Host> host = bench::prepare(c, plugin);
        c.send(*host);
        std::string error = bench::check(c, *host, false);
        if (error.empty()) {
            CALLGRIND_ZERO_STATS;
            for (long i = 0; i < iterations; ++i)
                c.send(*host);
            CALLGRIND_DUMP_STATS_AT(c.id.c_str());
            error = bench::check(c, *host, false);
        }
        if (!error.empty()) {
            fprintf(stderr, "shalvek-count: %s: %s\n", c.id.c_str(), error.c_str());
            ++failures;
        }
    }

    char buffer[MAX_INFO_STRING];
    for (const bench::InfoCase& c : infos) {
        const std::string lookups = "info_" + c.id + "_lookups";
        const std::string find = "info_" + c.id + "_find";
        const std::string sets = "info_" + c.id + "_sets";
        if (!only.empty() && only != lookups && only != find && only != sets)
            continue;
        known = true;
        shalvek_bench_lookups(c.text.c_str());
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < iterations; ++i)
            shalvek_bench_lookups(c.text.c_str());
        CALLGRIND_DUMP_STATS_AT(lookups.c_str());

        shalvek_bench_find(c.text.c_str());
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < iterations; ++i)
            shalvek_bench_find(c.text.c_str());
        CALLGRIND_DUMP_STATS_AT(find.c_str());

        memcpy(buffer, c.text.c_str(), c.text.size() + 1);
        shalvek_bench_sets(buffer);
        CALLGRIND_ZERO_STATS;
        for (long i = 0; i < iterations; ++i) {
            memcpy(buffer, c.text.c_str(), c.text.size() + 1);
            shalvek_bench_sets(buffer);
        }
        CALLGRIND_DUMP_STATS_AT(sets.c_str());
    }

    if (!known)
        return usage(("no case '" + only + "'; --list shows them").c_str());
    return failures ? 1 : 0;
}

// The plugin's buffers live on the stack, and the C library's string functions take more
// or fewer steps by a buffer's alignment. Where the stack begins moves with the length of
// the environment and of the path the driver was started by, so the cases run from one
// fixed offset in a page: the counts are the same from any folder and any shell.
int main(int argc, char** argv) {
    enum { kPage = 4096 };
    char here;
    void* pad = alloca(reinterpret_cast<uintptr_t>(&here) % kPage + 1);
    asm volatile("" : : "r"(pad) : "memory");  // used, as far as the compiler knows
    return run(argc, argv);
}

// The events whose cost is measured, shared by the benchmark (time) and the counting
// driver (instructions under callgrind), so that both measure exactly the same thing.
//
// Each case is set up once on a freshly loaded and attached plugin; after that, sending
// it again takes the same path through the plugin every time, so any number of sends
// can be averaged.
#ifndef SHALVEK_BENCH_EVENTS_H
#define SHALVEK_BENCH_EVENTS_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin_host.h"

namespace bench {

// The user-info fixtures, final line end stripped.
struct Fixtures {
    std::string et260b;
    std::string etlegacy;
    std::string padded;
    std::string etlegacy_ipv6;
};

// Reads the four fixtures from dir. On a missing, unreadable or malformed file it
// prints "FILE: what is wrong" and exits with status 2.
Fixtures load_fixtures(const std::string& dir);

// What one send of a case must show, checked before and after it is measured: a case
// that took another path through the plugin would measure the wrong thing.
struct Expect {
    int result;        // QMM_RESULT_PASS or QMM_RESULT_SUPERSEDE
    bool writes_back;  // the user-info is written back (engine call 23)
};

struct Case {
    std::string id;     // short, for benchmark names and the counting driver's dumps
    std::string label;  // what the table shows
    long target;        // plugin instructions per event at most; 0: none set
    Expect expect;
    std::function<void(standin::Host&)> setup;  // once, after attach
    std::function<void(standin::Host&)> send;   // one event, leaving the host ready for the next
};

std::vector<Case> event_cases(const Fixtures& fixtures);

// Loads the plugin at path into a fresh stand-in host, attaches it and runs the case's
// setup. Prints "PATH: why" and exits with status 2 when the file does not load.
std::unique_ptr<standin::Host> prepare(const Case& c, const std::string& path);

// Empty when the last send did what the case expects; otherwise what went wrong.
// passthrough: the host holds the pass-through plugin, which always passes.
std::string check(const Case& c, const standin::Host& host, bool passthrough);

// The info-string functions alone, on one text: three lookups, the same three keys
// found in one walk as the guards find them, and the three put-backs of the user-info
// guard. Measured through these three functions, which the counting driver finds by
// name.
struct InfoCase {
    std::string id;
    std::string label;
    std::string text;
};

std::vector<InfoCase> info_cases(const Fixtures& fixtures);

}  // namespace bench

extern "C" {
// Looks up cl_guid, ip and name in s; returns the sum of their first bytes, so that
// nothing is optimised away.
int shalvek_bench_lookups(const char* s);
// Finds cl_guid, ip and name in s in one walk; returns the same sum.
int shalvek_bench_find(const char* s);
// Sets name, cl_guid and ip in s (a 1024-byte buffer) to values other than its own.
void shalvek_bench_sets(char* s);
}

#endif

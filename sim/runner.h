// Replays a parsed scenario against a loaded plugin through the stand-in host, checks
// its expectations and writes what happened: a readable transcript, or one JSON object
// a line for tools.
#ifndef SHALVEK_RUNNER_H
#define SHALVEK_RUNNER_H

#include <ostream>
#include <string>

#include "scenario.h"
#include "standin_host.h"

namespace sim {

struct Options {
    bool json = false;   // JSON objects instead of the transcript
    bool trace = false;  // every engine and helper call as well
    bool quiet = false;  // the closing summary only
};

struct Tally {
    int steps = 0;
    int dropped = 0;  // events superseded, refused connects aside
    int refused = 0;  // connects refused
    int met = 0;
    int failed = 0;
    int faults = 0;  // calls the plugin must not make, result codes it must not leave
    bool ok() const { return failed == 0 && faults == 0; }
    Tally& operator+=(const Tally& other);
};

// Attaches the plugin in host (loaded, not attached yet) and replays every step. The
// transcript or JSON goes to out, each failed expectation and plugin fault also to err
// as "file:line: ...", which is where it is looked for when the transcript is off.
Tally run(const scenario::Scenario& scenario, standin::Host& host,
          const std::string& plugin_path, const Options& options, std::ostream& out,
          std::ostream& err);

// The line or object that closes a run of several files.
void print_total(int scenarios, int ok, const Options& options, std::ostream& out);

// The value of the first pair of key (in any letter case) in an info string as the
// engine keeps it; false when there is no such pair. Written apart from the plugin's
// own info unit, so that the simulator checks the plugin rather than agreeing with it.
bool userinfo_value(const std::string& info, const std::string& key, std::string* value);

// A JSON string for any bytes: control bytes escaped, bytes above 127 read as
// Latin-1 (as the engine's texts are bytes, not UTF-8), so the output is always valid.
std::string json_string(const std::string& bytes);

}  // namespace sim

#endif

// What each expect step checks, replayed against the real plugin through the runner:
// the last event's result, its refusal text, its console lines (a printed text split at
// its line ends), its silence, and a client's user-info as the engine now holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "runner.h"
#include "scenario.h"
#include "standin_host.h"

namespace {

// Client 0 on the server with a GUID and an address of its own.
const std::string kJoin =
    "connect 0 \\name\\Sniper\\cl_guid\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\\ip\\192.0.2.1:27960\n";

struct Replay {
    sim::Tally tally;
    std::string err;
};

Replay replay(const std::string& text) {
    Replay run;
    scenario::Scenario sc;
    scenario::Error error;
    if (!scenario::parse("e.scn", text, &sc, &error)) {
        ADD_FAILURE() << error.str();
        return run;
    }
    std::string message;
    auto host = standin::Host::load(standin::Host::default_plugin_path(), &message);
    if (!host) {
        ADD_FAILURE() << message;
        return run;
    }
    sim::Options options;
    options.quiet = true;
    std::ostringstream out, err;
    run.tally = sim::run(sc, *host, "plugin", options, out, err);
    run.err = err.str();
    return run;
}

TEST(SimExpectations, HoldOrFailAsTheLastEventWent) {
    const struct {
        int line;
        std::string text;
        int met;
        std::string failures;  // what goes to standard error, in order
    } rows[] = {
        {__LINE__, kJoin + "expect pass\nexpect silent\n", 2, ""},
        {__LINE__, kJoin + "expect drop\n", 0, "e.scn:2: expected drop, saw passed\n"},
        {__LINE__, kJoin + "command 0 ws 9999\nexpect pass\n", 0,
         "e.scn:3: expected pass, saw dropped\n"},
        // Steps that are no events leave the last event as it was.
        {__LINE__, kJoin + "command 0 ws 9999\nset sk_ws 0\nwait 5\ntime 1\nexpect drop\n", 1, ""},
        // A refused connect is superseded too.
        {__LINE__, "connect 1 \\name\\x\nexpect drop\nexpect refused \"You are connecting from an invalid IP address\"\n",
         2, ""},
        {__LINE__, "connect 1 \\name\\x\nexpect refused \"There are too many connections from your IP\"\n", 0,
         "e.scn:2: expected refused \"There are too many connections from your IP\", saw connect "
         "refused \"You are connecting from an invalid IP address\"\n"},
        {__LINE__, kJoin + "expect refused \"x\"\n", 0,
         "e.scn:2: expected refused \"x\", saw connect passed\n"},
        // Only a connect is refused: a dropped command is no refusal.
        {__LINE__, kJoin + "command 0 ws -1\nexpect refused \"x\"\n", 0,
         "e.scn:3: expected refused \"x\", saw command dropped\n"},
        // A report with a line break inside is one console line per piece, and no
        // piece holds its line end; the client's line break is printed spelled out,
        // written \\n in an expectation.
        {__LINE__,
         kJoin + "command 0 callvote map \"oasis\\nquit\"\n"
                 "expect console \"shalvek: Client 0 attempted to exploit callvote bug with command:\"\n"
                 "expect console \"oasis\\\\nquit\"\n",
         2, ""},
        {__LINE__, kJoin + "command 0 callvote map \"oasis\\nquit\"\nexpect console \"oasis\"\n", 0,
         "e.scn:3: expected console \"oasis\", saw console lines \"shalvek: Client 0 attempted "
         "to exploit callvote bug with command:\", \"oasis\\\\nquit\"\n"},
        {__LINE__, kJoin + "command 0 ws 9999\nexpect console \"shalvek: Client 0 attempted to crash server with /ws\\n\"\n",
         0,
         "e.scn:3: expected console \"shalvek: Client 0 attempted to crash server with /ws\\n\", saw "
         "console \"shalvek: Client 0 attempted to crash server with /ws\"\n"},
        {__LINE__, kJoin + "command 0 callvote map \"oasis\\rquit\"\nexpect console \"oasis\\\\rquit\"\n", 1, ""},
        {__LINE__, kJoin + "command 0 callvote map \"oasis\\rquit\"\nexpect console \"oasis\\rquit\"\n", 0,
         "e.scn:3: expected console \"oasis\\rquit\", saw console lines \"shalvek: Client 0 attempted "
         "to exploit callvote bug with command:\", \"oasis\\\\rquit\"\n"},
        {__LINE__, kJoin + "command 0 team r\nexpect console \"x\"\n", 0,
         "e.scn:3: expected console \"x\", saw no console line\n"},
        {__LINE__, kJoin + "command 0 ws 1001\nexpect silent\n", 0,
         "e.scn:3: expected silent, saw console \"shalvek: Client 0 attempted to crash server with /ws\"\n"},
        // The first pair of the key, found in any letter case.
        {__LINE__, "connect 2 \\NAME\\first\\name\\second\\ip\\192.0.2.9\nexpect userinfo 2 name first\n", 1, ""},
        {__LINE__, kJoin + "expect userinfo 0 Name Sniper\nexpect userinfo 0 ip 192.0.2.1:27960\n", 2, ""},
        // An empty value expects no such pair; an empty value in the user-info reads the same.
        {__LINE__, kJoin + "expect userinfo 0 rate\n", 1, ""},
        {__LINE__, "connect 3 \\rate\\\\ip\\192.0.2.9\nexpect userinfo 3 rate\n", 1, ""},
        {__LINE__, kJoin + "expect userinfo 0 cl_guid\n", 0,
         "e.scn:2: expected userinfo 0 cl_guid (no such pair), saw \"8D3F61C2B07E4A95D1C6E23F0A7B9C48\"\n"},
        {__LINE__, kJoin + "expect userinfo 0 rate 25000\n", 0,
         "e.scn:2: expected userinfo 0 rate \"25000\", saw no such pair\n"},
        // The user-info as the plugin wrote it back.
        {__LINE__,
         kJoin + "userinfo 0 \\name\\Sniper\\cl_guid\\5E0A9D7C31B84F26A1D3C09E7B6F4812\\ip\\192.0.2.1:27960\n"
                 "expect drop\nexpect userinfo 0 cl_guid 8D3F61C2B07E4A95D1C6E23F0A7B9C48\n",
         2, ""},
        // The engine frees the slot of a client that leaves or is refused.
        {__LINE__, kJoin + "disconnect 0\nexpect userinfo 0 ip\n", 1, ""},
        {__LINE__, "connect 4 \\name\\x\nexpect userinfo 4 name\n", 1, ""},
        // Every expectation is checked, after a failed one too.
        {__LINE__, kJoin + "expect drop\nexpect pass\nexpect console \"a\"\n", 1,
         "e.scn:2: expected drop, saw passed\ne.scn:4: expected console \"a\", saw no console line\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        Replay run = replay(row.text);
        EXPECT_EQ(run.err, row.failures);
        EXPECT_EQ(run.tally.met, row.met);
        const int failed = static_cast<int>(std::count(row.failures.begin(), row.failures.end(), '\n'));
        EXPECT_EQ(run.tally.failed, failed);
        EXPECT_EQ(run.tally.faults, 0);
    }
}

TEST(SimUserinfoValue, ReadsTheFirstPairInAnyLetterCase) {
    const struct {
        int line;
        const char* info;
        const char* key;
        bool found;
        const char* value;
    } rows[] = {
        {__LINE__, "\\name\\a\\ip\\1.2.3.4", "ip", true, "1.2.3.4"},
        // The leading backslash is optional.
        {__LINE__, "name\\a\\ip\\1.2.3.4", "name", true, "a"},
        {__LINE__, "\\IP\\x\\ip\\y", "ip", true, "x"},
        {__LINE__, "\\ip\\x\\IP\\y", "Ip", true, "x"},
        // A key matches whole, not as a prefix of a longer one.
        {__LINE__, "\\ipx\\1\\ip\\2", "ip", true, "2"},
        {__LINE__, "\\name\\a", "nam", false, ""},
        // A value is not a key.
        {__LINE__, "\\name\\ip\\rate\\1", "ip", false, ""},
        // A last key without a backslash after it forms no pair; with one, an empty value.
        {__LINE__, "\\name\\a\\ip", "ip", false, ""},
        {__LINE__, "\\name\\a\\ip\\", "ip", true, ""},
        // Two backslashes where a key begins: an empty key.
        {__LINE__, "\\\\v\\name\\a", "", true, "v"},
        {__LINE__, "", "name", false, ""},
        {__LINE__, "\\", "name", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::string value = "untouched";
        EXPECT_EQ(sim::userinfo_value(row.info, row.key, &value), row.found);
        EXPECT_EQ(value, row.value);
    }
}

}  // namespace

// The calls the client command guard makes, in order: the name, then each check's
// setting read just before the check, its own fetches, and on a reported drop the
// formatter and the print last.
#include <utility>

#include "command_fixture.h"

namespace {

using ClientCommandCalls = CommandTest;

const char kWsFormat[] = R"(format "shalvek: Client %d attempted to crash server with /ws\n")";
const char kCallvoteFormat[] =
    R"(format "shalvek: Client %d attempted to exploit callvote bug with command:\n%s\n")";
const char kImwsFormat[] = R"(format "shalvek: Client %d attempted to crash server with /imws\n")";
const char kRefFormat[] =
    R"(format "shalvek: Client %d attempted to exploit ref bug with command:\n%s\n")";
const char kFloodFormat[] = R"(format "shalvek: Client %d is flooding commands\n")";
const char kPasswordFormat[] =
    R"(format "shalvek: Client %d attempted too many passwords from ip: %s\n")";

TEST_F(ClientCommandCalls, MadeInTheOrderOfTheChecks) {
    const struct {
        int line;
        std::vector<std::pair<const char*, const char*>> settings;
        int before;  // times the same command was sent just before
        Words words;
        int result;
        std::vector<std::string> trace;
    } rows[] = {
        // A command none of the checks takes reads the two settings of the checks that
        // read theirs before the name; the others look at the name first.
        {__LINE__, {}, 0, {"score"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote"}},
        // A command the flood budget covers: its two settings and the time, and nothing
        // of the team limit.
        {__LINE__, {}, 0, {"say", "hi"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_floodburst",
          "getint sk_floodwait", "milliseconds"}},
        // The first one over the budget is reported; the next is dropped silently.
        {__LINE__, {}, 6, {"say", "hi"}, kDrop,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_floodburst",
          "getint sk_floodwait", "milliseconds", kFloodFormat,
          R"(print "shalvek: Client 4 is flooding commands\n")"}},
        {__LINE__, {}, 7, {"say", "hi"}, kDrop,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_floodburst",
          "getint sk_floodwait", "milliseconds"}},
        // With the budget off neither its wait nor the time is asked for.
        {__LINE__, {{"sk_floodburst", "0"}}, 0, {"say", "hi"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_floodburst"}},
        // imws beside ws, on the same setting.
        {__LINE__, {}, 0, {"imws", "63"}, kPass, {"argv 0 12", "getint sk_ws", "argv 1 20"}},
        {__LINE__, {}, 0, {"imws", "64"}, kDrop,
         {"argv 0 12", "getint sk_ws", "argv 1 20", kImwsFormat,
          R"(print "shalvek: Client 4 attempted to crash server with /imws\n")"}},
        {__LINE__, {{"sk_ws", "0"}}, 0, {"imws", "64"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote"}},
        // ref beside callvote: scanned, then the budget, then its first argument for a
        // password; a password attempt reads the window, and the time already read.
        {__LINE__, {}, 0, {"ref", "secret"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "argc", "argv 1 1024",
          "getint sk_floodburst", "getint sk_floodwait", "milliseconds",
          "getint sk_passwordtries", "argv 1 16", "getint sk_passwordwindow"}},
        // A referee command is no password.
        {__LINE__, {}, 0, {"ref", "map", "oasis"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "argc", "argv 1 1024",
          "argv 2 1024", "getint sk_floodburst", "getint sk_floodwait", "milliseconds",
          "getint sk_passwordtries", "argv 1 16"}},
        {__LINE__, {}, 0, {"ref", "map\n"}, kDrop,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "argc", "argv 1 1024", kRefFormat,
          R"(print "shalvek: Client 4 attempted to exploit ref bug with command:\nmap\\n\n")"}},
        // rconAuth is no vote: not scanned.
        {__LINE__, {}, 0, {"rconAuth", "secret"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_floodburst",
          "getint sk_floodwait", "milliseconds", "getint sk_passwordtries", "argv 1 16",
          "getint sk_passwordwindow"}},
        // The fourth attempt from one address, reported with the bare address.
        {__LINE__, {}, 3, {"rconAuth", "secret"}, kDrop,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_floodburst",
          "getint sk_floodwait", "milliseconds", "getint sk_passwordtries", "argv 1 16",
          "getint sk_passwordwindow", kPasswordFormat,
          R"(print "shalvek: Client 4 attempted too many passwords from ip: \n")"}},
        // With the count off, the argument is not even fetched.
        {__LINE__, {{"sk_passwordtries", "0"}}, 0, {"rconAuth", "secret"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_floodburst",
          "getint sk_floodwait", "milliseconds", "getint sk_passwordtries"}},
        {__LINE__, {}, 0, {"ws", "5"}, kPass, {"argv 0 12", "getint sk_ws", "argv 1 20"}},
        {__LINE__, {}, 0, {"ws", "1001"}, kDrop,
         {"argv 0 12", "getint sk_ws", "argv 1 20", kWsFormat,
          R"(print "shalvek: Client 4 attempted to crash server with /ws\n")"}},
        // The argument count is not asked for a ws.
        {__LINE__, {}, 0, {"ws"}, kPass, {"argv 0 12", "getint sk_ws", "argv 1 20"}},
        {__LINE__, {{"sk_ws", "0"}}, 0, {"ws", "1001"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote"}},
        // A vote that passes the scan goes on to the budget.
        {__LINE__, {}, 0, {"callvote"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "argc", "getint sk_floodburst",
          "getint sk_floodwait", "milliseconds"}},
        {__LINE__, {}, 0, {"callvote", "map", "oasis"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "argc", "argv 1 1024",
          "argv 2 1024", "getint sk_floodburst", "getint sk_floodwait", "milliseconds"}},
        // The scan stops at the first argument with a line break.
        {__LINE__, {}, 0, {"callvote", "map\n", "oasis\r"}, kDrop,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "argc", "argv 1 1024",
          kCallvoteFormat,
          R"(print "shalvek: Client 4 attempted to exploit callvote bug with command:\nmap\\n\n")"}},
        {__LINE__, {{"sk_callvote", "0"}}, 0, {"callvote", "map\n"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_floodburst",
          "getint sk_floodwait", "milliseconds"}},
        {__LINE__, {}, 0, {"team", "r"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges",
          "milliseconds"}},
        // A silent drop: the same calls, no formatter, no print.
        {__LINE__, {}, 3, {"team", "r"}, kDrop,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges",
          "milliseconds"}},
        // With the limit off the time is not asked for.
        {__LINE__, {{"sk_teamchanges", "0"}}, 0, {"team", "r"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges"}},
        {__LINE__, {{"sk_teamchanges", "-1"}}, 0, {"team", "r"}, kPass,
         {"argv 0 12", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        for (const auto& [name, value] : row.settings)
            host->set(name, value);
        for (int i = 0; i < row.before; ++i)
            send(4, row.words);
        EXPECT_EQ(send(4, row.words), row.result);
        EXPECT_TRUE(TraceIs(host->trace_lines(), row.trace));
    }
}

}  // namespace

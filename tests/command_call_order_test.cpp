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

TEST_F(ClientCommandCalls, MadeInTheOrderOfTheChecks) {
    const struct {
        int line;
        std::vector<std::pair<const char*, const char*>> settings;
        int before;  // times the same command was sent just before
        Words words;
        int result;
        std::vector<std::string> trace;
    } rows[] = {
        // A command none of the checks takes reads all three settings.
        {__LINE__, {}, 0, {"say", "hi"}, kPass,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges"}},
        {__LINE__, {}, 0, {"ws", "5"}, kPass, {"argv 0 10", "getint sk_ws", "argv 1 20"}},
        {__LINE__, {}, 0, {"ws", "1001"}, kDrop,
         {"argv 0 10", "getint sk_ws", "argv 1 20", kWsFormat,
          R"(print "shalvek: Client 4 attempted to crash server with /ws\n")"}},
        // The argument count is not asked for a ws.
        {__LINE__, {}, 0, {"ws"}, kPass, {"argv 0 10", "getint sk_ws", "argv 1 20"}},
        {__LINE__, {{"sk_ws", "0"}}, 0, {"ws", "1001"}, kPass,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges"}},
        {__LINE__, {}, 0, {"callvote"}, kPass,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "argc"}},
        {__LINE__, {}, 0, {"callvote", "map", "oasis"}, kPass,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "argc", "argv 1 1024",
          "argv 2 1024"}},
        // The scan stops at the first argument with a line break.
        {__LINE__, {}, 0, {"callvote", "map\n", "oasis\r"}, kDrop,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "argc", "argv 1 1024",
          kCallvoteFormat,
          R"(print "shalvek: Client 4 attempted to exploit callvote bug with command:\nmap\\n\n")"}},
        {__LINE__, {{"sk_callvote", "0"}}, 0, {"callvote", "map\n"}, kPass,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges"}},
        {__LINE__, {}, 0, {"team", "r"}, kPass,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges",
          "milliseconds"}},
        // A silent drop: the same calls, no formatter, no print.
        {__LINE__, {}, 3, {"team", "r"}, kDrop,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges",
          "milliseconds"}},
        // With the limit off the time is not asked for.
        {__LINE__, {{"sk_teamchanges", "0"}}, 0, {"team", "r"}, kPass,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges"}},
        {__LINE__, {{"sk_teamchanges", "-1"}}, 0, {"team", "r"}, kPass,
         {"argv 0 10", "getint sk_ws", "getint sk_callvote", "getint sk_teamchanges"}},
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

// The client command guard's four outcomes: what the host is told, what the console
// shows, byte for byte.
#include "command_fixture.h"

namespace {

using ClientCommand = CommandTest;

TEST_F(ClientCommand, EachOutcomeWithItsResultAndConsoleText) {
    const struct {
        int line;
        int client;
        int before;  // times the same command was let through just before
        Words words;
        int result;
        std::vector<std::string> console;
    } rows[] = {
        {__LINE__, 5, 0, {"ws", "1001"}, kDrop,
         {"shalvek: Client 5 attempted to crash server with /ws\n"}},
        {__LINE__, 63, 0, {"ws", "-1"}, kDrop,
         {"shalvek: Client 63 attempted to crash server with /ws\n"}},
        {__LINE__, 0, 0, {"callvote", "map", "oasis\nquit"}, kDrop,
         {"shalvek: Client 0 attempted to exploit callvote bug with command:\noasis\\nquit\n"}},
        {__LINE__, 12, 0, {"callvote", "kick\r"}, kDrop,
         {"shalvek: Client 12 attempted to exploit callvote bug with command:\nkick\\r\n"}},
        // Beyond the burst: dropped without a word.
        {__LINE__, 7, 3, {"team", "r"}, kDrop, {}},
        // Everything else reaches the game module.
        {__LINE__, 7, 2, {"team", "r"}, kPass, {}},
        {__LINE__, 5, 0, {"ws", "1000"}, kPass, {}},
        {__LINE__, 5, 0, {"callvote", "map", "oasis"}, kPass, {}},
        {__LINE__, 5, 0, {"say", "hello\nthere"}, kPass, {}},
        {__LINE__, 5, 0, {"kill"}, kPass, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        host->clock = 100000;
        for (int i = 0; i < row.before; ++i)
            ASSERT_EQ(send(row.client, row.words), kPass);
        EXPECT_EQ(send(row.client, row.words), row.result);
        EXPECT_EQ(host->console, row.console);
    }
}

}  // namespace

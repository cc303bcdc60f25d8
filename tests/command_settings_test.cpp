// Each check has its own setting, read at every command: sk_ws and sk_callvote are on
// for any value but 0 (imws and ref follow them), sk_teamchanges, sk_floodburst and
// sk_passwordtries limit only above 0.
#include <utility>

#include "command_fixture.h"

namespace {

using CommandSettings = CommandTest;

TEST_F(CommandSettings, EachCheckOffAt0OnOrOffAtMinus1) {
    const struct {
        int line;
        const char* setting;
        const char* value;
        Words words;
        int repeat;  // sent this many times at one instant; the last one is judged
        int result;
        std::vector<std::string> console;
    } rows[] = {
        {__LINE__, "sk_ws", "0", {"ws", "1001"}, 1, kPass, {}},
        {__LINE__, "sk_ws", "-1", {"ws", "1001"}, 1, kDrop, {ws_report(6)}},
        {__LINE__, "sk_ws", "1000", {"ws", "1001"}, 1, kDrop, {ws_report(6)}},
        {__LINE__, "sk_callvote", "0", {"callvote", "map\n"}, 1, kPass, {}},
        {__LINE__, "sk_callvote", "-1", {"callvote", "map\n"}, 1, kDrop,
         {callvote_report(6, "map\n")}},
        {__LINE__, "sk_teamchanges", "0", {"team", "r"}, 10, kPass, {}},
        {__LINE__, "sk_teamchanges", "-1", {"team", "r"}, 10, kPass, {}},
        // A ws left alone by its check is no team change and no vote, however often
        // it comes: the other checks do not take it.
        {__LINE__, "sk_ws", "0", {"ws", "1001"}, 10, kPass, {}},
        // Nor is a vote a team change: five at once are more than sk_teamchanges and
        // fewer than sk_floodburst.
        {__LINE__, "sk_callvote", "0", {"callvote", "map\n"}, 5, kPass, {}},
        // The twins.
        {__LINE__, "sk_ws", "0", {"imws", "64"}, 1, kPass, {}},
        {__LINE__, "sk_ws", "-1", {"imws", "64"}, 1, kDrop, {imws_report(6)}},
        {__LINE__, "sk_callvote", "0", {"ref", "map\n"}, 1, kPass, {}},
        {__LINE__, "sk_callvote", "-1", {"ref", "map\n"}, 1, kDrop, {ref_report(6, "map\n")}},
        // The flood budget off: chat is never dropped.
        {__LINE__, "sk_floodburst", "0", {"say", "hi"}, 50, kPass, {}},
        {__LINE__, "sk_floodburst", "-1", {"say", "hi"}, 50, kPass, {}},
        {__LINE__, "sk_floodburst", "1", {"say", "hi"}, 2, kDrop, {flood_report(6)}},
        // The password count off: five guesses, within the flood budget, all pass.
        {__LINE__, "sk_passwordtries", "0", {"rconAuth", "x"}, 5, kPass, {}},
        {__LINE__, "sk_passwordtries", "-1", {"rconAuth", "x"}, 5, kPass, {}},
        {__LINE__, "sk_passwordtries", "1", {"rconAuth", "x"}, 2, kDrop, {password_report(6, "")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        host->set(row.setting, row.value);
        host->clock = 100000;
        for (int i = 1; i < row.repeat; ++i)
            send(6, row.words);
        EXPECT_EQ(send(6, row.words), row.result);
        EXPECT_EQ(host->console, row.console);
    }
}

// A change by the operator applies from the next command on.
TEST_F(CommandSettings, ReadAfreshAtEveryCommand) {
    const struct {
        int line;
        const char* setting;
        Words words;
    } rows[] = {
        {__LINE__, "sk_ws", {"ws", "1001"}},
        {__LINE__, "sk_callvote", {"callvote", "map\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const std::pair<const char*, int> sequence[] = {{"1", kDrop}, {"0", kPass}, {"1", kDrop}};
        for (const auto& [value, result] : sequence) {
            host->set(row.setting, value);
            EXPECT_EQ(send(6, row.words), result) << row.setting << " " << value;
        }
    }
}

}  // namespace

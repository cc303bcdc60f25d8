// Command names are fetched with size 10, so at most 9 characters arrive, and compared
// whole without regard to ASCII letter case.
#include "command_fixture.h"

namespace {

using CommandNames = CommandTest;

TEST_F(CommandNames, ComparedWholeInAnyCaseAsFarAsNineCharacters) {
    const struct {
        int line;
        Words words;
        int result;
    } rows[] = {
        {__LINE__, {"ws", "1001"}, kDrop},
        {__LINE__, {"WS", "1001"}, kDrop},
        {__LINE__, {"callvote", "x\n"}, kDrop},
        {__LINE__, {"cAlLvOtE", "x\n"}, kDrop},
        // Longer or shorter names are other commands.
        {__LINE__, {"wsx", "1001"}, kPass},
        {__LINE__, {"w", "1001"}, kPass},
        {__LINE__, {"ws2", "-1"}, kPass},
        {__LINE__, {"callvot", "x\n"}, kPass},
        {__LINE__, {"callvote2", "x\n"}, kPass},
        // Nine characters arrive whole; ten or more arrive cut to nine and match none
        // of the three names.
        {__LINE__, {"callvotes", "x\n"}, kPass},
        {__LINE__, {"callvoteXX", "x\n"}, kPass},
        {__LINE__, {"callvotecallvote", "x\n"}, kPass},
        {__LINE__, {"ws       1001", "1001"}, kPass},
        {__LINE__, {"", "1001"}, kPass},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ", name \""
                                        << row.words[0] << "\"");
        EXPECT_EQ(send(8, row.words), row.result);
    }
}

// Every command named team counts toward the burst, with or without arguments, in any
// mix of case; a longer name that begins with those four letters is not team and
// does not count.
TEST_F(CommandNames, EveryTeamCountsTeamsDoesNot) {
    const struct {
        int line;
        Words words;
        int result;
    } steps[] = {
        {__LINE__, {"team"}, kPass},
        {__LINE__, {"teams"}, kPass},
        {__LINE__, {"TEAM", "b"}, kPass},
        {__LINE__, {"teamspeak", "r"}, kPass},
        {__LINE__, {"teamteamteam"}, kPass},  // arrives as "teamteamt"
        {__LINE__, {"tea", "r"}, kPass},
        {__LINE__, {"Team", "r", "1", "2"}, kPass},
        {__LINE__, {"tEaM", "s"}, kDrop},  // the fourth team
        {__LINE__, {"teams"}, kPass},      // still not team
    };
    host->clock = 100000;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "step at line " << step.line);
        EXPECT_EQ(send(8, step.words), step.result);
    }
}

}  // namespace

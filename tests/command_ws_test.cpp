// The ws range check: the first argument, as much of it as fits in 20 bytes, read the
// way strtol reads a base-10 number and clamped to the signed 32-bit range, must lie in
// 0 to 1000.
#include "command_fixture.h"

namespace {

using WsCommand = CommandTest;

TEST_F(WsCommand, ArgumentOutside0To1000IsDroppedAndReported) {
    const struct {
        int line;
        Words words;
        int result;
    } rows[] = {
        {__LINE__, {"ws", "0"}, kPass},
        {__LINE__, {"ws", "1000"}, kPass},
        {__LINE__, {"ws", "1001"}, kDrop},
        {__LINE__, {"ws", "-1"}, kDrop},
        {__LINE__, {"ws", "500"}, kPass},
        // Read as strtol reads: digits up to the first that is not one, none is 0.
        {__LINE__, {"ws", "abc"}, kPass},
        {__LINE__, {"ws", "12abc"}, kPass},
        {__LINE__, {"ws", "1001abc"}, kDrop},
        {__LINE__, {"ws", ""}, kPass},
        {__LINE__, {"ws"}, kPass},  // a missing argument reads as the empty text
        {__LINE__, {"ws", " \t1001"}, kDrop},  // leading white space is skipped
        {__LINE__, {"ws", "+1001"}, kDrop},
        {__LINE__, {"ws", "+5"}, kPass},
        {__LINE__, {"ws", "-0"}, kPass},
        {__LINE__, {"ws", "0x7ff"}, kPass},  // base 10: the x ends the number at 0
        {__LINE__, {"ws", "1e9"}, kPass},
        {__LINE__, {"ws", "- 5"}, kPass},     // a sign must touch its digits
        // Beyond 32 bits the number reads as the nearest end of the range, never as
        // its low 32 bits (4294968296 is 2^32 + 1000, 4294967297 is 2^32 + 1).
        {__LINE__, {"ws", "99999999999"}, kDrop},
        {__LINE__, {"ws", "-99999999999"}, kDrop},
        {__LINE__, {"ws", "4294968296"}, kDrop},
        {__LINE__, {"ws", "4294967297"}, kDrop},
        {__LINE__, {"ws", "-4294967296"}, kDrop},
        {__LINE__, {"ws", "2147483647"}, kDrop},
        {__LINE__, {"ws", "-2147483648"}, kDrop},
        // Cut to its first 19 characters: 15 zeros and 1001 all arrive, one zero more
        // pushes the 1 out, and 19 zeros leave nothing of a 25-character 1001000.
        {__LINE__, {"ws", "0000000000000001001"}, kDrop},
        {__LINE__, {"ws", "00000000000000001001"}, kPass},
        {__LINE__, {"ws", "0000000000000000000100100"}, kPass},
        {__LINE__, {"ws", "9999999999999999999999999"}, kDrop},
        // Only the first argument counts.
        {__LINE__, {"ws", "5", "1001"}, kPass},
        {__LINE__, {"ws", "1001", "5"}, kDrop},
        // The name in any letter case.
        {__LINE__, {"WS", "1001"}, kDrop},
        {__LINE__, {"Ws", "-1"}, kDrop},
        {__LINE__, {"wS", "5"}, kPass},
    };
    // One load for all rows: the check keeps nothing from one command to the next.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(send(9, row.words), row.result);
        if (row.result == kDrop)
            EXPECT_EQ(host->console, std::vector<std::string>{ws_report(9)});
        else
            EXPECT_EQ(host->console, std::vector<std::string>{});
    }
}

}  // namespace

// The twins of ws and callvote: imws takes a client number, read as ws reads its
// number, that must lie in 0 to 63; ref must carry no line feed or carriage return in
// any argument. Each follows its twin's setting (tested with the settings).
#include "command_fixture.h"

namespace {

using ImwsRef = CommandTest;

TEST_F(ImwsRef, ImwsNumberOutside0To63IsDroppedAndReported) {
    const struct {
        int line;
        Words words;
        int result;
    } rows[] = {
        {__LINE__, {"imws", "0"}, kPass},
        {__LINE__, {"imws", "63"}, kPass},
        {__LINE__, {"imws", "64"}, kDrop},  // one past the client table, which the game allows
        {__LINE__, {"imws", "-1"}, kDrop},
        {__LINE__, {"IMWS", "1000"}, kDrop},
        {__LINE__, {"imws", "abc"}, kPass},  // no digits: 0
        {__LINE__, {"imws", "63abc"}, kPass},
        {__LINE__, {"imws", "64abc"}, kDrop},
        {__LINE__, {"imws"}, kPass},
        {__LINE__, {"imws", " +64"}, kDrop},
        {__LINE__, {"imws", "99999999999"}, kDrop},  // beyond 32 bits: the largest value
        {__LINE__, {"imws", "-4294967296"}, kDrop},
        {__LINE__, {"imws", "0000000000000000064"}, kDrop},   // 19 characters arrive whole
        {__LINE__, {"imws", "00000000000000000064"}, kPass},  // cut to 19: 6
        {__LINE__, {"imws", "5", "64"}, kPass},  // only the first argument counts
        {__LINE__, {"imwsx", "64"}, kPass},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(send(9, row.words), row.result);
        EXPECT_EQ(host->console, row.result == kDrop ? std::vector<std::string>{imws_report(9)}
                                                     : std::vector<std::string>{});
    }
}

TEST_F(ImwsRef, RefWithALineBreakIsDroppedAndReported) {
    const struct {
        int line;
        Words words;
        int result;
        const char* reported;  // the argument the report names
    } rows[] = {
        {__LINE__, {"ref", "map", "oasis\nset x y"}, kDrop, "oasis\nset x y"},
        {__LINE__, {"ref", "map\rquit"}, kDrop, "map\rquit"},
        // The first argument with either break is the one reported.
        {__LINE__, {"Ref", "a", "b\r", "c\n"}, kDrop, "b\r"},
        {__LINE__, {"ref", "map", "oasis"}, kPass, nullptr},
        {__LINE__, {"ref"}, kPass, nullptr},
        {__LINE__, {"ref", "map;quit"}, kPass, nullptr},  // the game filters ; itself
        {__LINE__, {"refx", "map\nquit"}, kPass, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();  // a fresh budget and password count for each
        EXPECT_EQ(send(9, row.words), row.result);
        EXPECT_EQ(host->console, row.reported ? std::vector<std::string>{ref_report(9, row.reported)}
                                              : std::vector<std::string>{});
    }
}

}  // namespace

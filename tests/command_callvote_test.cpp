// The callvote scan: arguments 1 onward, each as much as fits in 1024 bytes, searched
// for a line feed or a carriage return; the first one that holds either is reported
// as it came and the command is dropped.
#include "command_fixture.h"

namespace {

using CallvoteCommand = CommandTest;

TEST_F(CallvoteCommand, LineBreakInAnArgumentIsDroppedAndReported) {
    const struct {
        int line;
        Words words;
        const char* reported;  // the argument in the console line; null: passes silently
    } rows[] = {
        {__LINE__, {"callvote"}, nullptr},  // no arguments
        {__LINE__, {"callvote", "map", "oasis"}, nullptr},
        {__LINE__, {"callvote", "map\n"}, "map\n"},
        {__LINE__, {"callvote", "\n"}, "\n"},
        {__LINE__, {"callvote", "kick", "x\rquit"}, "x\rquit"},  // that argument only
        {__LINE__, {"callvote", "a", "b", "c\n"}, "c\n"},       // the last one is scanned
        {__LINE__, {"callvote", "a\nb", "c\rd"}, "a\nb"},       // the first one is reported
        {__LINE__, {"callvote", "a", "\r\n", "c\n"}, "\r\n"},
        {__LINE__, {"callvote", "map", "", "x\n"}, "x\n"},      // past an empty argument
        // Other control characters and look-alikes pass.
        {__LINE__, {"callvote", "map\toasis", "a\\nb", "\x0b\x0c"}, nullptr},
        // The name in any letter case.
        {__LINE__, {"CALLVOTE", "map\n"}, "map\n"},
        {__LINE__, {"CallVote", "x\r"}, "x\r"},
        // A line break in the name is the name's business: no scan.
        {__LINE__, {"callvote\n", "x\n"}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        EXPECT_EQ(send(2, row.words), row.reported ? kDrop : kPass);
        if (row.reported)
            EXPECT_EQ(host->console, std::vector<std::string>{callvote_report(2, row.reported)});
        else
            EXPECT_EQ(host->console, std::vector<std::string>{});
    }
}

// An argument is fetched with size 1024: a line break within its first 1023
// characters is found, one past them never arrives.
TEST_F(CallvoteCommand, ArgumentIsScannedAsFarAs1023Characters) {
    const struct {
        int line;
        size_t at;      // where the line feed sits in a 2000-character argument
        bool dropped;
    } rows[] = {
        {__LINE__, 0, true},
        {__LINE__, 1022, true},   // the last character that arrives
        {__LINE__, 1023, false},  // the first that is cut off
        {__LINE__, 1500, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::string arg(2000, 'a');
        arg[row.at] = '\n';
        EXPECT_EQ(send(2, {"callvote", "map", arg}), row.dropped ? kDrop : kPass);
        if (row.dropped)
            EXPECT_EQ(host->console, std::vector<std::string>{callvote_report(2, arg.substr(0, 1023))});
        else
            EXPECT_EQ(host->console, std::vector<std::string>{});
    }
}

// Either host formats into 1024 bytes and cuts what does not fit, line end and all; so
// the argument is cut instead, and the report ends its line however long the argument.
TEST_F(CallvoteCommand, ReportFitsTheFormatterWithItsLineEnd) {
    const struct {
        int line;
        int client;
        size_t length;    // of the argument, a line feed first
        size_t reported;  // how much of it the report names
    } rows[] = {
        // "shalvek: Client 2 attempted to exploit callvote bug with command:\n" is 66
        // characters, so 956 of the argument and its line end make 1023.
        {__LINE__, 2, 955, 955},
        {__LINE__, 2, 956, 956},   // exactly fits
        {__LINE__, 2, 957, 956},   // one over
        {__LINE__, 2, 1023, 956},  // as long as an argument arrives
        // A two-digit client number leaves one character less.
        {__LINE__, 12, 955, 955},
        {__LINE__, 12, 956, 955},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        const std::string arg = "\n" + std::string(row.length - 1, 'v');
        EXPECT_EQ(send(row.client, {"callvote", "map", arg}), kDrop);
        const std::string report = ::callvote_report(row.client, arg.substr(0, row.reported));
        EXPECT_LE(report.size(), 1023u);
        EXPECT_EQ(host->console, std::vector<std::string>{report});
    }
}

}  // namespace

// The callvote scan: arguments 1 onward, each as much as fits in 1024 bytes, searched
// for a line feed or a carriage return; the first one that holds either is reported,
// on one line with its control bytes spelled out, and the command is dropped.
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

// The reported argument keeps to one console line: every byte below 0x20, and 0x7f, is
// printed as the two characters \n, \r or \t, or as \x and two lowercase hex digits,
// so that nothing the client sent stands on the console, or in the log, as a line of
// its own.
TEST_F(CallvoteCommand, ReportSpellsOutControlBytes) {
    const struct {
        int line;
        std::string arg;
        const char* shown;
    } rows[] = {
        {__LINE__, "oasis\nset injected yes", R"(oasis\nset injected yes)"},
        {__LINE__, "x\rquit", R"(x\rquit)"},
        {__LINE__, "\r\n", R"(\r\n)"},
        // A forged report of the plugin's own after the break stays inside this one.
        {__LINE__, "a\nshalvek: removed client 5, too many connections from ip: 192.0.2.7",
         R"(a\nshalvek: removed client 5, too many connections from ip: 192.0.2.7)"},
        // Other control bytes once a line break has the argument reported.
        {__LINE__, "\n\ta", R"(\n\ta)"},
        {__LINE__, std::string("\n\x01\x1f\x7f", 4), R"(\n\x01\x1f\x7f)"},
        {__LINE__, "\n\x1b[2J", R"(\n\x1b[2J)"},
        // Printable bytes, high ones and a backslash included, stay as they came.
        {__LINE__, "\n\\n \xe9\x80\xff~", "\\n\\n \xe9\x80\xff~"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        EXPECT_EQ(send(2, {"callvote", "map", row.arg}), kDrop);
        EXPECT_EQ(host->console,
                  std::vector<std::string>{callvote_report_printing(2, row.shown)});
    }
}

// Either host formats into 1024 bytes and cuts what does not fit, line end and all; so
// the argument as printed is cut instead, at a whole byte, and the report ends its line
// however long the argument.
TEST_F(CallvoteCommand, ReportFitsTheFormatterWithItsLineEnd) {
    const struct {
        int line;
        int client;
        std::string arg;
        std::string shown;  // what the report prints of it
    } rows[] = {
        // "shalvek: Client 2 attempted to exploit callvote bug with command:\n" is 66
        // characters, so 956 printed characters of the argument and its line end make
        // 1023; the line feed prints as two.
        {__LINE__, 2, "\n" + std::string(953, 'v'), "\\n" + std::string(953, 'v')},
        {__LINE__, 2, "\n" + std::string(954, 'v'), "\\n" + std::string(954, 'v')},  // fits
        {__LINE__, 2, "\n" + std::string(955, 'v'), "\\n" + std::string(954, 'v')},  // over
        {__LINE__, 2, "\n" + std::string(1022, 'v'), "\\n" + std::string(954, 'v')},
        // A byte spelled out in four is printed whole or not at all.
        {__LINE__, 2, "\n" + std::string(950, 'v') + "\x01", "\\n" + std::string(950, 'v') + "\\x01"},
        {__LINE__, 2, "\n" + std::string(951, 'v') + "\x01", "\\n" + std::string(951, 'v')},
        {__LINE__, 2, "\n" + std::string(953, 'v') + "\r", "\\n" + std::string(953, 'v')},
        // Every byte spelled out: the most that fit, 238 of four, and none in part.
        {__LINE__, 2, "\n" + std::string(1000, '\x02'),
         "\\n" + [] { std::string s; for (int i = 0; i < 238; ++i) s += "\\x02"; return s; }()},
        // A two-digit client number leaves one character less.
        {__LINE__, 12, "\n" + std::string(953, 'v'), "\\n" + std::string(953, 'v')},
        {__LINE__, 12, "\n" + std::string(954, 'v'), "\\n" + std::string(953, 'v')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        EXPECT_EQ(send(row.client, {"callvote", "map", row.arg}), kDrop);
        const std::string report = callvote_report_printing(row.client, row.shown);
        EXPECT_LE(report.size(), 1023u);
        EXPECT_EQ(host->console, std::vector<std::string>{report});
    }
}

}  // namespace

// The scenario parser: every step form read as the simulator's users write it, command
// lines split as the engine splits them, and every mistake reported at its own line
// before anything runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "scenario.h"

namespace {

using scenario::Step;

// One step as text, every field that matters for its kind, so a row states its whole
// expected reading in one string.
std::string describe(const Step& s) {
    std::ostringstream out;
    out << s.line << " ";
    auto q = [](const std::string& t) { return "[" + t + "]"; };
    switch (s.kind) {
    case Step::Set: out << "set " << q(s.name) << " " << q(s.text); break;
    case Step::Time: out << "time " << s.ms; break;
    case Step::Wait: out << "wait " << s.ms; break;
    case Step::Connect: out << "connect " << s.client << " " << q(s.text); break;
    case Step::Userinfo: out << "userinfo " << s.client << " " << q(s.text); break;
    case Step::Disconnect: out << "disconnect " << s.client; break;
    case Step::Command:
        out << "command " << s.client;
        for (const std::string& w : s.words)
            out << " " << q(w);
        break;
    case Step::ExpectPass: out << "expect pass"; break;
    case Step::ExpectDrop: out << "expect drop"; break;
    case Step::ExpectRefused: out << "expect refused " << q(s.text); break;
    case Step::ExpectConsole: out << "expect console " << q(s.text); break;
    case Step::ExpectSilent: out << "expect silent"; break;
    case Step::ExpectUserinfo:
        out << "expect userinfo " << s.client << " " << q(s.name) << " " << q(s.text);
        break;
    }
    return out.str();
}

std::vector<std::string> describe_all(const scenario::Scenario& sc) {
    std::vector<std::string> lines;
    for (const Step& s : sc.steps)
        lines.push_back(describe(s));
    return lines;
}

TEST(ScenarioParser, ReadsEveryStepForm) {
    const struct {
        int line;
        const char* text;
        std::vector<std::string> steps;
    } rows[] = {
        // The value is the rest of the line: spaces inside it are kept.
        {__LINE__, "set sk_maxcon 3\nset g_motd  two  words", {"1 set [sk_maxcon] [3]", "2 set [g_motd] [ two  words]"}},
        // No validation of a value: the engine reads it like atoi.
        {__LINE__, "set sk_ws -x", {"1 set [sk_ws] [-x]"}},
        {__LINE__, "set sk_ws ", {"1 set [sk_ws] []"}},
        // The largest 32-bit clock; zero.
        {__LINE__, "time 4294967295\nwait 0", {"1 time 4294967295", "2 wait 0"}},
        {__LINE__, "time 007", {"1 time 7"}},
        // A user-info is taken byte for byte after one space: backslashes, quotes and
        // further spaces are its own.
        {__LINE__, "connect 0  \\name\\a b\\ip\\\"x\"", {"1 connect 0 [ \\name\\a b\\ip\\\"x\"]"}},
        {__LINE__, "connect 63", {"1 connect 63 []"}},
        {__LINE__, "userinfo 5 \\name\\x", {"1 userinfo 5 [\\name\\x]"}},
        {__LINE__, "disconnect 12", {"1 disconnect 12"}},
        {__LINE__, "command 1 ws 5", {"1 command 1 [ws] [5]"}},
        // Expectations about an event follow one.
        {__LINE__, "disconnect 1\nexpect pass\nexpect drop\nexpect silent",
         {"1 disconnect 1", "2 expect pass", "3 expect drop", "4 expect silent"}},
        {__LINE__, "disconnect 1\nexpect refused \"There are too many connections from your IP\"",
         {"1 disconnect 1", "2 expect refused [There are too many connections from your IP]"}},
        // The three escapes hold inside an expected text; another backslash is literal.
        {__LINE__, "disconnect 1\nexpect console \"a\\nb\\rc\\\"d\\e\"",
         {"1 disconnect 1", "2 expect console [a\nb\rc\"d\\e]"}},
        // The expected value is the rest of the line; none means no such pair. This
        // expectation needs no event before it: it reads the user-info as it stands.
        {__LINE__, "expect userinfo 4 name ^1A b\nexpect userinfo 4 cl_guid",
         {"1 expect userinfo 4 [name] [^1A b]", "2 expect userinfo 4 [cl_guid] []"}},
        // Comments and blank lines are skipped, indented or not, and lines keep
        // their numbers; a CR LF line end is a line end.
        {__LINE__, "# a\n\n   # b\n\t\ntime 5\r\n  wait 1", {"5 time 5", "6 wait 1"}},
        {__LINE__, "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        scenario::Scenario sc;
        scenario::Error error;
        ASSERT_TRUE(scenario::parse("f.scn", row.text, &sc, &error)) << error.str();
        EXPECT_EQ(sc.file, "f.scn");
        EXPECT_EQ(describe_all(sc), row.steps);
    }
}

TEST(ScenarioParser, SplitsCommandWordsLikeTheEngine) {
    const struct {
        int line;
        const char* text;
        std::vector<std::string> words;
    } rows[] = {
        {__LINE__, "team r", {"team", "r"}},
        // Any run of blanks separates, leading and trailing ones included.
        {__LINE__, "  say \t hello   all  ", {"say", "hello", "all"}},
        // A quoted run is one word, spaces and all.
        {__LINE__, "say \"good luck, have fun\"", {"say", "good luck, have fun"}},
        {__LINE__, "callvote map \"oasis\\nquit\"", {"callvote", "map", "oasis\nquit"}},
        {__LINE__, "callvote map \"oasis\\rquit\"", {"callvote", "map", "oasis\rquit"}},
        {__LINE__, "say \"a \\\"quoted\\\" word\"", {"say", "a \"quoted\" word"}},
        // Outside quotes a backslash is an ordinary character.
        {__LINE__, "say a\\nb", {"say", "a\\nb"}},
        // Inside quotes only the three escapes: any other backslash stays.
        {__LINE__, "say \"c:\\temp\"", {"say", "c:\\temp"}},
        // An empty quoted run is still a word.
        {__LINE__, "ws \"\"", {"ws", ""}},
        // A quote inside a bare word ends it and starts a word of its own.
        {__LINE__, "say ab\"c d\"ef", {"say", "ab", "c d", "ef"}},
        {__LINE__, "", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::vector<std::string> words;
        std::string message;
        ASSERT_TRUE(scenario::split_words(row.text, &words, &message)) << message;
        EXPECT_EQ(words, row.words);
    }
}

TEST(ScenarioParser, ReportsEachMistakeAtItsLine) {
    const struct {
        int line;
        std::string text;
        int error_line;
        const char* message;
    } rows[] = {
        {__LINE__, "time 1\nconect 0 \\ip\\1.2.3.4", 2, "unknown step 'conect'"},
        // Step names are written in lower case, as in every example.
        {__LINE__, "Connect 0 \\ip\\x", 1, "unknown step 'Connect'"},
        {__LINE__, "expect nothing", 1, "unknown expectation 'nothing'"},
        {__LINE__, "expect", 1,
         "expect: missing what to expect (pass, drop, refused, console, silent or userinfo)"},
        // Bad numbers: signs, letters, spaces inside, and anything past 32 bits.
        {__LINE__, "time -1", 1, "time: bad number '-1'"},
        {__LINE__, "wait 10s", 1, "wait: bad number '10s'"},
        {__LINE__, "wait 0x10", 1, "wait: bad number '0x10'"},
        {__LINE__, "time 4294967296", 1, "time: 4294967296 is beyond 4294967295"},
        {__LINE__, "wait 99999999999999999999999", 1,
         "wait: 99999999999999999999999 is beyond 4294967295"},
        {__LINE__, "time", 1, "time: missing number of milliseconds"},
        {__LINE__, "time 1 2", 1, "time: unexpected '2' at the end of the line"},
        // Clients outside 0..63, however written.
        {__LINE__, "connect 64 \\ip\\x", 1, "connect: client 64 is outside 0..63"},
        {__LINE__, "disconnect 0064", 1, "disconnect: client 0064 is outside 0..63"},
        {__LINE__, "userinfo 99999999999 \\ip\\x", 1, "userinfo: client 99999999999 is outside 0..63"},
        {__LINE__, "command -1 ws 1", 1, "command: bad client number '-1' (0..63)"},
        {__LINE__, "expect userinfo x name a", 1, "expect userinfo: bad client number 'x' (0..63)"},
        {__LINE__, "connect", 1, "connect: missing client number"},
        {__LINE__, "disconnect 3 now", 1, "disconnect: unexpected 'now' at the end of the line"},
        // Quotes.
        {__LINE__, "command 1 callvote map \"oasis", 1, "command: unterminated quote"},
        {__LINE__, "command 1 say \"a\\\"", 1, "command: unterminated quote"},
        {__LINE__, "disconnect 1\nexpect console \"shalvek: x", 2, "expect console: unterminated quote"},
        {__LINE__, "disconnect 1\nexpect refused no quotes", 2,
         "expect refused: expected a text in double quotes"},
        {__LINE__, "disconnect 1\nexpect console \"a\" b", 2,
         "expect console: unexpected 'b' after the closing quote"},
        {__LINE__, "command 1", 1, "command: missing command name"},
        {__LINE__, "set", 1, "set: missing setting name"},
        {__LINE__, "set sk_maxcon", 1, "set sk_maxcon: missing value"},
        {__LINE__, "expect userinfo 1", 1, "expect userinfo: missing key"},
        // An expectation about the last event needs one before it.
        {__LINE__, "time 5\nexpect pass", 2, "expect pass: no event before it"},
        {__LINE__, "expect silent\nconnect 0 \\ip\\x", 1, "expect silent: no event before it"},
        // A binary file is not a scenario.
        {__LINE__, std::string("time 1\ntime 2\0\x01", 15), 2,
         "NUL byte in the line: not a scenario file"},
        // The first mistake is the one reported.
        {__LINE__, "time 1\n\nwait x\nfoo", 3, "wait: bad number 'x'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        scenario::Scenario sc;
        sc.file = "untouched";
        scenario::Error error;
        ASSERT_FALSE(scenario::parse("bad.scn", row.text, &sc, &error));
        EXPECT_EQ(error.str(), "bad.scn:" + std::to_string(row.error_line) + ": " + row.message);
        // Nothing half-read is handed out.
        EXPECT_EQ(sc.file, "untouched");
        EXPECT_TRUE(sc.steps.empty());
    }
}

}  // namespace

// How the connect guard reads sk_maxcon_exempt: afresh at every connect that reaches the
// count, parsed again only when its text changes, each bad entry named once per parse
// through the host's formatter, and nothing the setting holds reaching past a buffer.
#include "userinfo_fixture.h"

namespace {

const char kIgnoredFormat[] = "shalvek: sk_maxcon_exempt: ignoring \"%s\"\n";
const char kIgnoredRestFormat[] =
    "shalvek: sk_maxcon_exempt: ignoring \"%s\" and the rest: more than 32 entries\n";
const char kTooManyFormat[] = "shalvek: removed client %d, too many connections from ip: %s\n";

// A console line and the calls that make it: the format, then the print of its result.
struct Line {
    std::string format;
    std::string text;
};

Line ignored(const std::string& entry) {
    return {kIgnoredFormat, "shalvek: sk_maxcon_exempt: ignoring \"" + entry + "\"\n"};
}

Line ignored_rest(const std::string& entry) {
    return {kIgnoredRestFormat, "shalvek: sk_maxcon_exempt: ignoring \"" + entry +
                                    "\" and the rest: more than 32 entries\n"};
}

Line too_many(int client, const std::string& bare) {
    return {kTooManyFormat, "shalvek: removed client " + std::to_string(client) +
                                ", too many connections from ip: " + bare + "\n"};
}

class ConnectExemptList : public GuardTest {
protected:
    // Connects client from address with the list and sk_maxcon given, and checks every
    // call of the connect, the lines printed (in order) and the outcome.
    void connect_with(const std::string& exempt, const char* maxcon, int client,
                      const std::string& address, const std::vector<Line>& lines,
                      bool refused) {
        host->set("sk_maxcon_exempt", exempt);
        host->set("sk_maxcon", maxcon);
        host->userinfo[client] = with(base, "ip", address);
        host->clear_trace();
        host->connect(client);

        std::vector<std::string> expected = {"get_userinfo " + std::to_string(client) + " 1024",
                                             "getint sk_maxcon"};
        if (std::string(maxcon) != "0") {
            expected.push_back("getint sv_maxclients");
            expected.push_back(kExemptRead);
        }
        std::vector<std::string> console;
        for (const Line& line : lines) {
            expected.push_back(standin::Call{standin::Call::Format, line.format, {}}.str());
            expected.push_back(standin::Call{standin::Call::Print, {}, line.text}.str());
            console.push_back(line.text);
        }
        EXPECT_TRUE(TraceIs(host->trace_lines(), expected));
        EXPECT_EQ(host->console, console);
        EXPECT_EQ(host->result(), refused ? QMM_RESULT_SUPERSEDE : QMM_RESULT_PASS);
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
};

// One server's evening: the admin sets, changes and empties the list between connects.
TEST_F(ConnectExemptList, ReadAtEachCountedConnectAndParsedOnlyWhenChanged) {
    const std::string venue = "198.51.100.20";
    const struct {
        int line;
        std::string exempt;
        const char* maxcon;
        int client;
        std::string address;
        std::vector<Line> lines;
        bool refused;
    } steps[] = {
        // The list is read at the first connect, and its bad entry named then.
        {__LINE__, venue + " hello", "1", 0, venue + ":1", {ignored("hello")}, false},
        // The same text again: not parsed again, so nothing is named.
        {__LINE__, venue + " hello", "1", 1, venue + ":2", {}, false},
        {__LINE__, venue + " hello", "1", 2, venue + ":3", {}, false},
        // The venue taken out: the slots recorded under the old list count now, and the
        // new text's bad entries are named before the refusal.
        {__LINE__, "hello 10.0.0.0/33", "1", 3, venue + ":4",
         {ignored("hello"), ignored("10.0.0.0/33"), too_many(3, venue)}, true},
        // Back as it was: another text than the last parsed, so parsed and named again.
        {__LINE__, venue + " hello", "1", 3, venue + ":4", {ignored("hello")}, false},
        // sk_maxcon 0 reads no list: the change waits for the next counted connect.
        {__LINE__, "x y", "0", 4, venue + ":5", {}, false},
        {__LINE__, "x y", "0", 5, "203.0.113.1:1", {}, false},
        {__LINE__, "x y", "1", 6, "203.0.113.1:2",
         {ignored("x"), ignored("y"), too_many(6, "203.0.113.1")}, true},
        // Emptied: nothing is named, and the venue is limited again.
        {__LINE__, "", "1", 7, venue + ":6", {too_many(7, venue)}, true},
        {__LINE__, "", "1", 8, venue + ":7", {too_many(8, venue)}, true},
        // A change of separators alone is another text, parsed again.
        {__LINE__, venue + ",hello", "1", 9, venue + ":8", {ignored("hello")}, false},
    };
    attach();
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "step at line " << step.line);
        connect_with(step.exempt, step.maxcon, step.client, step.address, step.lines,
                     step.refused);
    }
}

// Whatever the setting holds, the plugin reads at most 255 characters of it, names its
// entries whole and its reports keep their line ends through either host's formatter;
// a format directive in an entry is printed as text.
TEST_F(ConnectExemptList, AnyTextStaysWithinItsBuffers) {
    auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    std::string entries33;
    for (int i = 1; i <= 33; ++i)
        entries33 += "::" + std::to_string(i) + " ";
    const struct {
        int line;
        std::string exempt;  // as the stand-in engine holds it: cut to 255 when read
        std::vector<Line> lines;
    } rows[] = {
        // One entry longer than the engine's limit: its first 255 characters.
        {__LINE__, std::string(1000, 'x'), {ignored(std::string(255, 'x'))}},
        {__LINE__, std::string(255, 'x'), {ignored(std::string(255, 'x'))}},
        // The 33rd entry, and one cut where the text is.
        {__LINE__, entries33, {ignored_rest("::33")}},
        {__LINE__, repeat("::1,", 32) + std::string(300, 'y'),
         {ignored_rest(std::string(255 - 32 * 4, 'y'))}},
        // Separators only, and bytes that are no address at all.
        {__LINE__, std::string(255, ','), {}},
        {__LINE__, "%s%n%x%%", {ignored("%s%n%x%%")}},
        {__LINE__, "\xff\xfe\x80 \x7f", {ignored("\xff\xfe\x80"), ignored("\x7f")}},
        {__LINE__, "a\nb\rc", {ignored("a"), ignored("b"), ignored("c")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        connect_with(row.exempt, "3", 0, "203.0.113.1:1", row.lines, false);
        for (const std::string& line : host->console)
            EXPECT_LE(line.size(), host->format_room());
    }
}

}  // namespace

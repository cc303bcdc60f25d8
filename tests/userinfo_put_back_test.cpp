// How the user-info guard puts values back: every pair of the key taken out, the
// recorded one appended, name before cl_guid before ip, one write-back. A value the
// info-string functions refuse leaves the user-info as it was; a pair that would carry
// it past 1023 characters is left out. Either way the change is withheld.
#include "userinfo_fixture.h"

namespace {

const std::string kOtherGuid = "FEDCBA9876543210FEDCBA9876543210";
const std::string kOtherIp = "203.0.113.9:27960";

// Slot 3 connected with the fixture and first's name, which the connect records, then
// the one name change of a burst of sk_namechanges 1 spent, so that any other name is
// put back.
class UserinfoPutBackSpent : public GuardTest {
protected:
    void spend(const std::string& connect_with, const std::string& first) {
        attach();
        host->set("sk_namechanges", "1");
        host->clock = 5000;
        admit(3, with(connect_with, "name", value_of(first, "name")));
        change(3, first);
        change(3, with(first, "name", "spent"));
        ASSERT_EQ(host->result(), QMM_RESULT_PASS);
        host->clock = 5001;
    }
};

TEST_F(UserinfoPutBackSpent, NameGuidAddressInThatOrderOnce) {
    const std::string changed =
        with(with(with(base, "name", "third"), "cl_guid", kOtherGuid), "ip", kOtherIp);
    const struct {
        int line;
        std::string sent;
    } rows[] = {
        {__LINE__, changed},  // changed where they stand
        // Whatever order the client sends them in.
        {__LINE__, "\\ip\\" + kOtherIp + "\\cl_guid\\" + kOtherGuid + "\\name\\third" +
                       without(without(without(base, "ip"), "cl_guid"), "name")},
        // All three missing: no name is a name change too.
        {__LINE__, without(without(without(base, "ip"), "cl_guid"), "name")},
        // Keys in capitals; and each key twice.
        {__LINE__, without(without(without(base, "ip"), "cl_guid"), "name") +
                       "\\NAME\\third\\CL_GUID\\" + kOtherGuid + "\\IP\\" + kOtherIp},
        {__LINE__, changed + "\\name\\fourth\\cl_guid\\" + kOtherGuid + "\\ip\\" + kOtherIp},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        ASSERT_NO_FATAL_FAILURE(spend(base, base));

        EXPECT_EQ(change(3, row.sent), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        const std::string expected =
            put_back(row.sent, {{"name", name}, {"cl_guid", guid}, {"ip", ip}});
        EXPECT_EQ(host->userinfo[3], expected);
        EXPECT_TRUE(TraceIs(host->trace_lines(),
                            {"getint sk_userinfo", "get_userinfo 3 1024",
                             "getint sk_namechanges", "milliseconds", "getint sk_userinfo",
                             "getint sk_userinfo", set_userinfo_line(3, expected),
                             kUserinfoBudgetRead}));
        EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
    }
}

// A forger sends its own pair ahead of the true one. Setting back the first pair alone
// would leave the forged one first again, and the game module reads the first.
TEST_F(UserinfoPutBackSpent, NoPairOfTheKeyStaysBehind) {
    const struct {
        int line;
        std::string sent;
        Pairs back;  // none: the first pair is the recorded one and the change passes
    } rows[] = {
        {__LINE__, "\\ip\\localhost" + base, {{"ip", ip}}},
        {__LINE__, "\\ip\\localhost\\ip\\localhost" + without(base, "ip"), {{"ip", ip}}},
        {__LINE__, "\\IP\\localhost" + base + "\\iP\\localhost", {{"ip", ip}}},
        {__LINE__, "\\cl_guid\\" + kOtherGuid + base, {{"cl_guid", guid}}},
        {__LINE__, "\\cl_guid\\" + kOtherGuid + "\\CL_GUID\\" + guid + without(base, "cl_guid"),
         {{"cl_guid", guid}}},
        {__LINE__, "\\name\\third" + base + "\\Name\\fourth", {{"name", name}}},
        // The first of each is the recorded one: what the game reads is right already.
        {__LINE__, base + "\\ip\\localhost\\cl_guid\\" + kOtherGuid, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        ASSERT_NO_FATAL_FAILURE(spend(base, base));

        EXPECT_EQ(change(3, row.sent), 1);
        if (row.back.empty()) {
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_EQ(host->userinfo[3], row.sent);
        } else {
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[3], put_back(row.sent, row.back));
            EXPECT_EQ(value_of(host->userinfo[3], row.back[0].first), row.back[0].second);
        }
        EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
    }
}

// A recorded value holding a semicolon or a double quote cannot be set: the
// info-string functions say so and the user-info stays exactly as sent, every pair of
// the key included; what else is put back still is, and the change is withheld.
TEST_F(UserinfoPutBackSpent, RefusedValueLeavesTheKeyAsSent) {
    const char kSemicolon[] = "Can't use keys or values with a semicolon\n";
    const char kQuote[] = "Can't use keys or values with a \"\n";
    const std::string quoted_guid = with(base, "cl_guid", "8D3F\"61C2");
    const std::string odd_ip = with(base, "ip", "198.51.100.213;x:27960");
    const struct {
        int line;
        std::string connect_with;  // records the GUID and the address
        std::string first;         // records the name
        std::string sent;
        Pairs back;  // put back all the same
        std::vector<std::string> console;
    } rows[] = {
        {__LINE__, base, with(base, "name", "Sn;per"), with(base, "name", "x") + "\\name\\y", {},
         {kSemicolon}},
        {__LINE__, base, with(base, "name", "Sn\"per"), with(base, "name", "x"), {}, {kQuote}},
        // Both in one value: the semicolon is looked for first.
        {__LINE__, base, with(base, "name", "a\";b"), with(base, "name", "x"), {}, {kSemicolon}},
        // Recorded at connect, and sent alike until the change.
        {__LINE__, quoted_guid, quoted_guid,
         "\\cl_guid\\" + kOtherGuid + with(base, "cl_guid", kOtherGuid), {}, {kQuote}},
        {__LINE__, odd_ip, odd_ip, with(base, "ip", kOtherIp), {}, {kSemicolon}},
        // The GUID refused, the name and the address put back around it.
        {__LINE__, quoted_guid, quoted_guid,
         with(with(with(base, "name", "x"), "cl_guid", kOtherGuid), "ip", kOtherIp),
         {{"name", name}, {"ip", ip}}, {kQuote}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        ASSERT_NO_FATAL_FAILURE(spend(row.connect_with, row.first));

        EXPECT_EQ(change(3, row.sent), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_EQ(host->userinfo[3], put_back(row.sent, row.back));
        EXPECT_EQ(host->console, row.console);
    }
}

// The user-info grows by what the recorded pair is longer than the one sent. Up to 1023
// characters the pair goes in; one more, and it is left out and the key is gone.
TEST_F(UserinfoPutBackSpent, PairPastTheCapacityIsLeftOut) {
    const std::string padded = read_fixture("userinfo-padded.txt");
    // Filler ahead of the rest, so that the text is exactly size characters long.
    auto sized = [](const std::string& info, size_t size) {
        const std::string key = "\\cg_fill\\";
        EXPECT_GE(size, info.size() + key.size());
        return key + std::string(size - info.size() - key.size(), 'x') + info;
    };
    const struct {
        int line;
        std::string key, sent_value, recorded;
    } rows[] = {
        {__LINE__, "ip", "1.2.3.4:1", ip},
        {__LINE__, "ip", "", ip},  // an empty pair is taken out as well
        {__LINE__, "cl_guid", "x", guid},
        {__LINE__, "name", "x", name},
    };
    for (const auto& row : rows) {
        const size_t growth = row.recorded.size() - row.sent_value.size();
        for (const size_t size : {1023 - growth, 1024 - growth}) {
            SCOPED_TRACE(testing::Message() << "row at line " << row.line << ", " << size
                                            << " characters sent");
            ASSERT_NO_FATAL_FAILURE(SetUp());
            ASSERT_NO_FATAL_FAILURE(spend(padded, padded));
            const std::string sent = sized(with(padded, row.key, row.sent_value), size);

            EXPECT_EQ(change(3, sent), 1);
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            if (size + growth <= 1023) {
                EXPECT_EQ(host->userinfo[3], put_back(sent, {{row.key, row.recorded}}));
                EXPECT_EQ(host->userinfo[3].size(), 1023u);
                EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
            } else {
                EXPECT_EQ(host->userinfo[3], without(sent, row.key));
                EXPECT_EQ(host->console,
                          std::vector<std::string>{"Info string length exceeded\n"});
            }
        }
    }
}

// Every pair of the key goes before the recorded one is set, so duplicates make room.
TEST_F(UserinfoPutBackSpent, DuplicatesMakeRoomFirst) {
    const std::string padded = read_fixture("userinfo-padded.txt");
    const std::string twice = with(padded, "ip", "1.2.3.4:1") + "\\ip\\1.2.3.4:1";
    // 13 + 13 characters out, 24 in: a full user-info ends two characters short.
    const std::string sent = "\\cg_fill\\" + std::string(1023 - 9 - twice.size(), 'x') + twice;
    ASSERT_EQ(sent.size(), 1023u);
    ASSERT_NO_FATAL_FAILURE(spend(padded, padded));

    change(3, sent);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    EXPECT_EQ(host->userinfo[3], put_back(sent, {{"ip", ip}}));
    EXPECT_EQ(host->userinfo[3].size(), 1021u);
    EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
}

}  // namespace

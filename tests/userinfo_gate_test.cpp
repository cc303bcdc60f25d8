// Which parts of the user-info guard run: sk_userinfo holds GUID and address when it is
// not 0; sk_namechanges limits names when it is above 0; with both at 0 the guard does
// not even read the user-info.
#include "userinfo_fixture.h"

namespace {

using UserinfoGate = GuardTest;

const std::string kOtherGuid = "FEDCBA9876543210FEDCBA9876543210";
const std::string kOtherIp = "203.0.113.9:27960";

TEST_F(UserinfoGate, SettingsDecideWhatIsReadAndPutBack) {
    const struct {
        int line;
        const char* userinfo;  // sk_userinfo
        const char* namechanges;
        bool name_back, held;  // the name put back; GUID and address put back
        std::vector<std::string> calls;  // the trace up to the write-back
    } rows[] = {
        // Both off: nothing read, nothing recorded.
        {__LINE__, "0", "0", false, false, {"getint sk_userinfo", "getint sk_namechanges"}},
        // No limit, yet open: read and filled, compared with nothing.
        {__LINE__, "0", "-1", false, false,
         {"getint sk_userinfo", "getint sk_namechanges", "get_userinfo 7 1024",
          "getint sk_namechanges", "getint sk_userinfo", "getint sk_userinfo"}},
        // The name limit alone: a changed GUID and address pass.
        {__LINE__, "0", "2", true, false,
         {"getint sk_userinfo", "getint sk_namechanges", "get_userinfo 7 1024",
          "getint sk_namechanges", "milliseconds", "getint sk_userinfo", "getint sk_userinfo"}},
        {__LINE__, "0", "3", false, false,  // a limit not reached yet
         {"getint sk_userinfo", "getint sk_namechanges", "get_userinfo 7 1024",
          "getint sk_namechanges", "milliseconds", "getint sk_userinfo", "getint sk_userinfo"}},
        // The defaults: GUID and address held, names free. sk_namechanges is not asked
        // at the gate.
        {__LINE__, "1", "0", false, true,
         {"getint sk_userinfo", "get_userinfo 7 1024", "getint sk_namechanges",
          "getint sk_userinfo", "getint sk_userinfo"}},
        {__LINE__, "-1", "0", false, true,  // any value but 0 holds them
         {"getint sk_userinfo", "get_userinfo 7 1024", "getint sk_namechanges",
          "getint sk_userinfo", "getint sk_userinfo"}},
        {__LINE__, "1", "-1", false, true,
         {"getint sk_userinfo", "get_userinfo 7 1024", "getint sk_namechanges",
          "getint sk_userinfo", "getint sk_userinfo"}},
        // Both: all three put back, one write-back.
        {__LINE__, "1", "2", true, true,
         {"getint sk_userinfo", "get_userinfo 7 1024", "getint sk_namechanges", "milliseconds",
          "getint sk_userinfo", "getint sk_userinfo"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->clock = 5000;
        admit(7, base);
        // The first name recorded, and two changes of the burst spent.
        host->set("sk_namechanges", "2");
        change(7, base);
        change(7, with(base, "name", "second"));
        change(7, with(base, "name", "second"));
        ASSERT_EQ(host->result(), QMM_RESULT_PASS);

        host->set("sk_userinfo", row.userinfo);
        host->set("sk_namechanges", row.namechanges);
        host->clock = 5001;
        const std::string sent =
            with(with(with(base, "name", "third"), "cl_guid", kOtherGuid), "ip", kOtherIp);
        EXPECT_EQ(change(7, sent), 1);

        Pairs back;
        if (row.name_back)
            back.emplace_back("name", name);
        if (row.held) {
            back.emplace_back("cl_guid", guid);
            back.emplace_back("ip", ip);
        }
        std::vector<std::string> calls = row.calls;
        if (back.empty()) {
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_EQ(host->userinfo[7], sent);
        } else {
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[7], put_back(sent, back));
            calls.push_back(set_userinfo_line(7, put_back(sent, back)));
        }
        calls.push_back(kUserinfoBudgetRead);
        EXPECT_TRUE(TraceIs(host->trace_lines(), calls));
        EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
    }
}

// Empty records are filled only while the gate is open. Probed afterwards with both
// guards on: a record made earlier is put back over the changed values; without one,
// the changed values are recorded and pass.
TEST_F(UserinfoGate, ClosedGateRecordsNothing) {
    const struct {
        int line;
        const char* userinfo;
        const char* namechanges;
        bool recorded;
    } rows[] = {
        {__LINE__, "0", "0", false},
        {__LINE__, "0", "-1", true},  // open, though it checks nothing
        {__LINE__, "0", "2", true},
        {__LINE__, "1", "0", true},
        {__LINE__, "-5", "0", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->clock = 5000;
        // Slot 9 was never connected: all its records are empty.
        host->set("sk_userinfo", row.userinfo);
        host->set("sk_namechanges", row.namechanges);
        change(9, base);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);

        host->set("sk_userinfo", "1");
        host->set("sk_namechanges", "1");
        const std::string sent =
            with(with(with(base, "name", "other"), "cl_guid", kOtherGuid), "ip", kOtherIp);
        // The name change is the burst's one; the second is refused.
        change(9, sent);
        if (row.recorded) {
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[9], put_back(sent, {{"cl_guid", guid}, {"ip", ip}}));
        } else {
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_EQ(host->userinfo[9], sent);
        }
        change(9, sent);
        if (row.recorded) {
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[9],
                      put_back(sent, {{"name", name}, {"cl_guid", guid}, {"ip", ip}}));
        } else {
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        }
    }
}

}  // namespace

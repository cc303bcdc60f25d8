// Disconnect (event 5) passes to the game module and forgets the slot's recorded name,
// GUID and address, whatever the settings hold.
#include "plugin_fixture.h"

namespace {

using Disconnect = PluginTest;

const std::string kGuidA = "0123456789ABCDEF0123456789ABCDEF";
const std::string kGuidB = "FEDCBA9876543210FEDCBA9876543210";

std::string userinfo(const std::string& name, const std::string& guid, const std::string& ip) {
    return "\\name\\" + name + "\\cl_guid\\" + guid + "\\ip\\" + ip;
}

// The forgetting shows only through the guards that read the records: a forgotten
// address no longer counts toward the per-address limit, and the user-info guard
// records the slot afresh instead of putting the old values back. The disconnect
// itself reads no setting, so whatever they hold at that moment, the outcome is the
// same once the guards are switched back on.
TEST_F(Disconnect, EmptiesTheRecordsWhateverTheSettings) {
    const struct {
        int line;
        const char* settings;  // every sk_ setting at this value during the disconnect;
                               // null: as they were
    } rows[] = {
        {__LINE__, nullptr},
        {__LINE__, "0"},   // every guard off
        {__LINE__, "-1"},  // on for some guards, "no limit" for others
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());  // a fresh load per row
        attach();
        // One connection per address, one name change per burst.
        auto guards_on = [this] {
            host->set("sk_userinfo", "1");
            host->set("sk_maxcon", "1");
            host->set("sk_namechanges", "1");
        };
        guards_on();
        host->clock = 1000;

        // Slot 0 gets all three records and spends its one name change of the burst.
        host->userinfo[0] = userinfo("first", kGuidA, "1.2.3.4:27960");
        ASSERT_EQ(host->connect(0), 1);
        ASSERT_EQ(host->result(), QMM_RESULT_PASS);
        host->userinfo_changed(0);
        host->userinfo[0] = userinfo("second", kGuidA, "1.2.3.4:27960");
        host->userinfo_changed(0);
        ASSERT_EQ(host->result(), QMM_RESULT_PASS) << "the one change of the burst";

        if (row.settings)
            set_all_settings(row.settings);
        host->clear_trace();
        EXPECT_EQ(host->disconnect(0), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
        // Once more on the emptied slot: still a plain pass.
        EXPECT_EQ(host->disconnect(0), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_TRUE(TraceIs(host->trace_lines(), {}));
        guards_on();

        // The address: a second connection from it is the only one now.
        host->userinfo[1] = userinfo("other", kGuidB, "1.2.3.4:27961");
        EXPECT_EQ(host->connect(1), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS) << join_lines(host->console);

        // Name, GUID and address: recorded afresh, none put back, although the burst's
        // one name change is spent and the counters outlive the disconnect.
        host->clear_trace();
        host->userinfo[0] = userinfo("third", kGuidB, "5.6.7.8:27960");
        EXPECT_EQ(host->userinfo_changed(0), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS) << join_lines(host->trace_lines());
        EXPECT_EQ(host->userinfo[0], userinfo("third", kGuidB, "5.6.7.8:27960"));
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
}

// The burst counters are the next connect's to reset, not the disconnect's: a burst
// spent before a disconnect is still spent after it, whatever the settings held then.
TEST_F(Disconnect, CountersOutliveItUntilTheNextConnect) {
    const struct {
        int line;
        const char* settings;  // every sk_ setting during the disconnect; null: as they were
    } rows[] = {
        {__LINE__, nullptr},
        {__LINE__, "0"},
        {__LINE__, "-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        // One name change and one team change per burst.
        auto guards_on = [this] {
            host->set("sk_userinfo", "1");
            host->set("sk_namechanges", "1");
            host->set("sk_teamchanges", "1");
            host->set("sk_maxcon", "3");
        };
        guards_on();
        host->clock = 5000;
        const std::string first = userinfo("first", kGuidA, "1.2.3.4:27960");
        const std::string other = userinfo("other", kGuidA, "1.2.3.4:27960");
        host->userinfo[0] = first;
        ASSERT_EQ(host->connect(0), 1);
        host->userinfo_changed(0);
        host->userinfo[0] = other;
        host->userinfo_changed(0);
        ASSERT_EQ(host->result(), QMM_RESULT_PASS) << "the burst's name change";
        host->command(0, {"team", "r"});
        ASSERT_EQ(host->result(), QMM_RESULT_PASS) << "the burst's team change";

        if (row.settings)
            set_all_settings(row.settings);
        host->disconnect(0);
        guards_on();

        // Still within 10000 ms of both changes: both bursts are still spent. The name
        // recorded afresh is the one measured against.
        host->clock = 5001;
        host->command(0, {"team", "b"});
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        host->userinfo[0] = first;
        host->userinfo_changed(0);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS) << "recorded, no change";
        host->userinfo[0] = other;
        host->userinfo_changed(0);
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_EQ(host->userinfo[0], "\\cl_guid\\" + kGuidA + "\\ip\\1.2.3.4:27960\\name\\first");

        // The next connect starts both afresh.
        host->userinfo[0] = first;
        ASSERT_EQ(host->connect(0), 1);
        host->command(0, {"team", "b"});
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        host->userinfo[0] = other;
        host->userinfo_changed(0);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
}

}  // namespace

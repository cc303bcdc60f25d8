// What a connect that carries an address leaves in its slot: the GUID (unless it is the
// exact "LaQ") and the address recorded, the four burst counters reset, the name left
// alone; whether the connection is then let in or not. The records show through the
// user-info guard, which puts them back over a changed value.
#include "userinfo_fixture.h"

namespace {

using ConnectRecords = GuardTest;

const std::string kOldGuid = "0123456789ABCDEF0123456789ABCDEF";
const std::string kNewGuid = "FEDCBA9876543210FEDCBA9876543210";

TEST_F(ConnectRecords, GuidUnlessItIsTheExactLaQ) {
    const struct {
        int line;
        bool disconnect_first;  // the slot's earlier records emptied before the connect
        const char* guid;       // in the connect's user-info; null: no cl_guid pair
        const char* recorded;   // what a changed GUID is put back with; null: none
    } rows[] = {
        {__LINE__, false, "8D3F61C2B07E4A95D1C6E23F0A7B9C48", "8D3F61C2B07E4A95D1C6E23F0A7B9C48"},
        // "LaQ" keeps whatever the slot held: the earlier GUID, or nothing after a
        // disconnect, so that the first user-info change records one.
        {__LINE__, false, "LaQ", "0123456789ABCDEF0123456789ABCDEF"},
        {__LINE__, true, "LaQ", nullptr},
        // Only the exact text is set aside.
        {__LINE__, false, "laq", "laq"},
        {__LINE__, false, "LAQ", "LAQ"},
        {__LINE__, false, "LaQ1", "LaQ1"},
        {__LINE__, false, "La", "La"},
        // No GUID, or an empty one, is recorded as such: empty, filled later.
        {__LINE__, false, nullptr, nullptr},
        {__LINE__, false, "", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        admit(4, with(base, "cl_guid", kOldGuid));
        if (row.disconnect_first)
            host->disconnect(4);
        admit(4, row.guid ? with(base, "cl_guid", row.guid) : without(base, "cl_guid"));

        const std::string sent = with(base, "cl_guid", kNewGuid);
        EXPECT_EQ(change(4, sent), 1);
        if (row.recorded) {
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[4],
                      without(sent, "cl_guid") + "\\cl_guid\\" + row.recorded);
        } else {
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_EQ(host->userinfo[4], sent);
            // Recorded now, from that change: the next one is put back with it.
            change(4, base);
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[4], without(base, "cl_guid") + "\\cl_guid\\" + kNewGuid);
        }
    }
}

TEST_F(ConnectRecords, AddressWithItsPortWhicheverTheOutcome) {
    const struct {
        int line;
        const char* maxcon;
        std::vector<std::string> connects;  // slot 4's connects, in order
        bool last_refused;
        const char* recorded;  // what a changed address is put back with
    } rows[] = {
        {__LINE__, "3", {"1.2.3.4:600"}, false, "1.2.3.4:600"},
        {__LINE__, "3", {"1.2.3.4"}, false, "1.2.3.4"},
        // A reconnect replaces the earlier address, port included.
        {__LINE__, "3", {"1.2.3.4:600", "5.6.7.8:601"}, false, "5.6.7.8:601"},
        {__LINE__, "3", {"1.2.3.4:600", "1.2.3.4:601"}, false, "1.2.3.4:601"},
        // No limit: recorded all the same.
        {__LINE__, "0", {"1.2.3.4:600"}, false, "1.2.3.4:600"},
        // Refused for too many: recorded before the count.
        {__LINE__, "-1", {"1.2.3.4:600"}, true, "1.2.3.4:600"},
        {__LINE__, "-1", {"1.2.3.4:600", "5.6.7.8:601"}, true, "5.6.7.8:601"},
        // Refused for no address: the earlier record stands.
        {__LINE__, "3", {"1.2.3.4:600", ""}, true, "1.2.3.4:600"},
        // IPv6, whole: brackets, port and zone.
        {__LINE__, "3", {"[2001:db8:1234:5678:9abc:def0:1234:5678]:27960"}, false,
         "[2001:db8:1234:5678:9abc:def0:1234:5678]:27960"},
        {__LINE__, "-1", {"1.2.3.4:600", "[fe80::1%eth0]:27960"}, true, "[fe80::1%eth0]:27960"},
        {__LINE__, "3", {"[::ffff:203.0.113.7]:27960"}, false, "[::ffff:203.0.113.7]:27960"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_maxcon", row.maxcon);
        for (const std::string& address : row.connects) {
            host->userinfo[4] = with(base, "ip", address);
            host->connect(4);
        }
        EXPECT_EQ(host->result(), row.last_refused ? QMM_RESULT_SUPERSEDE : QMM_RESULT_PASS);

        const std::string sent = with(base, "ip", "9.9.9.9:27960");
        change(4, sent);
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_EQ(host->userinfo[4], without(sent, "ip") + "\\ip\\" + row.recorded);
    }
}

// A burst of name changes and one of team changes, both spent, start over at the next
// connect that carries an address, let in or refused for too many. The name first
// recorded for the slot is not touched.
TEST_F(ConnectRecords, CountersStartAfreshTheNameStays) {
    const struct {
        int line;
        const char* maxcon;
        std::string address;
        bool refused;
        bool reset;
    } rows[] = {
        {__LINE__, "3", "198.51.100.213:27960", false, true},
        {__LINE__, "0", "198.51.100.213:27960", false, true},
        {__LINE__, "-1", "198.51.100.213:27960", true, true},
        {__LINE__, "3", "", true, false},  // no address: nothing is reset
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_namechanges", "1");
        host->set("sk_teamchanges", "1");
        host->clock = 5000;
        admit(2, base);
        change(2, base);  // the first name recorded
        const std::string second = with(base, "name", "second");
        change(2, second);
        ASSERT_EQ(host->result(), QMM_RESULT_PASS) << "the burst's one name change";
        host->command(2, {"team", "r"});
        ASSERT_EQ(host->result(), QMM_RESULT_PASS) << "the burst's one team change";

        host->clock = 5001;
        host->set("sk_maxcon", row.maxcon);
        host->userinfo[2] = with(base, "ip", row.address);
        host->connect(2);
        EXPECT_EQ(host->result(), row.refused ? QMM_RESULT_SUPERSEDE : QMM_RESULT_PASS);

        // Within 10000 ms of the changes let through, and of time 0 that a reset leaves:
        // only counters set back to 0 let the next ones pass.
        host->clock = 5002;
        host->command(2, {"team", "b"});
        EXPECT_EQ(host->result(), row.reset ? QMM_RESULT_PASS : QMM_RESULT_SUPERSEDE);
        change(2, second);
        EXPECT_EQ(host->result(), row.reset ? QMM_RESULT_PASS : QMM_RESULT_SUPERSEDE);
        // Still measured against the first name: the burst spent once more, it is put
        // back.
        change(2, second);
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_EQ(host->userinfo[2], without(second, "name") + "\\name\\" + name);
    }
}

}  // namespace

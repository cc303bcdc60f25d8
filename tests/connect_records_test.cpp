// What a connect that carries an address leaves in its slot: the GUID (unless it is the
// exact "LaQ"), the address and the name recorded and the four burst counters reset when
// it is let in; the counters reset and nothing recorded when it is refused for too many
// connections, as the engine frees that slot without a disconnect. The records show
// through the user-info guard, which puts them back over a changed value.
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
        const char* recorded;  // what a changed address is put back with; null: none
    } rows[] = {
        {__LINE__, "3", {"1.2.3.4:600"}, false, "1.2.3.4:600"},
        {__LINE__, "3", {"1.2.3.4"}, false, "1.2.3.4"},
        // A reconnect replaces the earlier address, port included.
        {__LINE__, "3", {"1.2.3.4:600", "5.6.7.8:601"}, false, "5.6.7.8:601"},
        {__LINE__, "3", {"1.2.3.4:600", "1.2.3.4:601"}, false, "1.2.3.4:601"},
        // No limit: recorded all the same.
        {__LINE__, "0", {"1.2.3.4:600"}, false, "1.2.3.4:600"},
        // Refused for too many: nothing is left, not even the earlier record, so the
        // next change records its own address.
        {__LINE__, "-1", {"1.2.3.4:600"}, true, nullptr},
        {__LINE__, "-1", {"1.2.3.4:600", "5.6.7.8:601"}, true, nullptr},
        // Refused for no address: the earlier record stands.
        {__LINE__, "3", {"1.2.3.4:600", ""}, true, "1.2.3.4:600"},
        // IPv6, whole: brackets, port and zone.
        {__LINE__, "3", {"[2001:db8:1234:5678:9abc:def0:1234:5678]:27960"}, false,
         "[2001:db8:1234:5678:9abc:def0:1234:5678]:27960"},
        {__LINE__, "3", {"1.2.3.4:600", "[fe80::1%eth0]:27960"}, false, "[fe80::1%eth0]:27960"},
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
        if (row.recorded) {
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[4], without(sent, "ip") + "\\ip\\" + row.recorded);
        } else {
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_EQ(host->userinfo[4], sent);
        }
    }
}

// A burst of name changes and one of team changes, both spent, start over at the next
// connect that carries an address and is let in, which records the name it comes with.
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

// A connect refused for too many connections leaves the slot as a disconnect leaves
// it, the counters reset: the engine frees the slot without a disconnect event, and the
// next client it gives the slot to, from anywhere, is a stranger to it.
TEST_F(ConnectRecords, RefusedForTooManyLeavesTheSlotEmpty) {
    const std::string refused_guid = "FEDCBA9876543210FEDCBA9876543210";
    const std::string next_guid = "00112233445566778899AABBCCDDEEFF";
    attach();
    host->set("sk_namechanges", "1");
    host->set("sk_teamchanges", "1");
    host->clock = 5000;
    admit(3, with(base, "name", "earlier"));
    host->command(3, {"team", "r"});  // the burst's one team change, spent
    ASSERT_EQ(host->result(), QMM_RESULT_PASS);

    host->set("sk_maxcon", "-1");
    host->userinfo[3] = with(with(base, "cl_guid", refused_guid), "name", "refused");
    host->connect(3);
    ASSERT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    host->set("sk_maxcon", "3");

    // The team burst starts afresh: the counters were reset at the refused connect.
    host->command(3, {"team", "b"});
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    // The slot's next client comes without a GUID of its own: neither the refused
    // client's GUID nor the earlier one is held against it, and its first change
    // records its GUID, name and address.
    admit(3, with(with(base, "cl_guid", "LaQ"), "name", ""));
    const std::string first = with(with(base, "cl_guid", next_guid), "name", "next");
    EXPECT_EQ(change(3, first), 1);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    EXPECT_EQ(host->userinfo[3], first);
    // From then on those are what is held.
    const std::string forged = with(with(first, "cl_guid", refused_guid), "ip", "9.9.9.9:1");
    change(3, forged);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    EXPECT_EQ(host->userinfo[3], put_back(forged, {{"cl_guid", next_guid}, {"ip", ip}}));
}

// A connect that is let in records the name it carries, since the mod reads it at
// connect without a user-info event: the first change the guard sees is a rename, and
// counts, and a refused one puts back the name the client came with.
TEST_F(ConnectRecords, NameItCarries) {
    const struct {
        int line;
        std::string connect_name;  // "": a connect without a name pair
        bool name_pair;
        std::vector<std::string> renames;  // each 1000 ms after the last
        std::vector<bool> passed;
        const char* put_back;  // the name the last refused rename comes back as
    } rows[] = {
        // alpha, then beta and gamma within one burst of 1: gamma is refused.
        {__LINE__, "alpha", true, {"beta", "gamma"}, {true, false}, "alpha"},
        // Back to the name it came with is no change at all.
        {__LINE__, "alpha", true, {"alpha", "beta", "gamma"}, {true, true, false}, "alpha"},
        // No name at connect: the first change records the name, counting nothing.
        {__LINE__, "", false, {"beta", "gamma", "delta"}, {true, true, false}, "beta"},
        {__LINE__, "", true, {"beta", "gamma", "delta"}, {true, true, false}, "beta"},
        // As long a name as a user-info holds beside the rest is recorded whole.
        {__LINE__, std::string(700, 'n'), true, {"beta", "gamma"}, {true, false},
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_namechanges", "1");
        host->clock = 20000;
        admit(5, row.name_pair ? with(base, "name", row.connect_name) : without(base, "name"));
        std::string sent;
        for (size_t i = 0; i < row.renames.size(); ++i) {
            host->clock += 1000;
            sent = with(base, "name", row.renames[i]);
            change(5, sent);
            EXPECT_EQ(host->result(), row.passed[i] ? QMM_RESULT_PASS : QMM_RESULT_SUPERSEDE)
                << "rename to " << row.renames[i];
        }
        const std::string back = row.put_back ? row.put_back : row.connect_name;
        EXPECT_EQ(host->userinfo[5], put_back(sent, {{"name", back}}));
    }
}

// A connect refused for no address changes nothing, the name recorded before included.
TEST_F(ConnectRecords, RefusedForNoAddressKeepsTheName) {
    attach();
    host->set("sk_namechanges", "1");
    host->clock = 20000;
    admit(5, with(base, "name", "alpha"));
    host->userinfo[5] = with(without(base, "ip"), "name", "intruder");
    host->connect(5);
    ASSERT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    change(5, with(base, "name", "beta"));
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    host->clock += 1000;
    const std::string sent = with(base, "name", "gamma");
    change(5, sent);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    EXPECT_EQ(host->userinfo[5], put_back(sent, {{"name", "alpha"}}));
}

}  // namespace

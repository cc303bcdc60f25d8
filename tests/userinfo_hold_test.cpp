// With the defaults the GUID and the address in a client's user-info are held to those
// recorded for its slot: a changed or missing one is set back, the user-info written
// back once and the change withheld from the game module. Names are free.
#include "userinfo_fixture.h"

namespace {

using UserinfoHold = GuardTest;

TEST_F(UserinfoHold, GuidAndAddressAreSetBackToTheRecord) {
    const std::string other_guid = "FEDCBA9876543210FEDCBA9876543210";
    const struct {
        int line;
        std::string sent;
        bool guid_back, ip_back;
    } rows[] = {
        {__LINE__, base, false, false},
        {__LINE__, with(base, "name", "someone else"), false, false},  // no name limit
        {__LINE__, with(base, "rate", "90000"), false, false},
        {__LINE__, with(base, "cl_guid", other_guid), true, false},
        {__LINE__, with(base, "cl_guid", "8d3f61c2b07e4a95d1c6e23f0a7b9c48"), true, false},
        {__LINE__, with(base, "cl_guid", ""), true, false},
        {__LINE__, with(base, "ip", "198.51.100.213:27961"), false, true},  // the port counts
        {__LINE__, with(base, "ip", "198.51.100.214:27960"), false, true},
        {__LINE__, with(base, "ip", "localhost"), false, true},
        // Missing ones come back as new pairs at the end.
        {__LINE__, without(base, "ip"), false, true},
        {__LINE__, without(base, "cl_guid"), true, false},
        {__LINE__, without(without(base, "cl_guid"), "ip"), true, true},
        {__LINE__, with(with(base, "cl_guid", other_guid), "ip", "localhost"), true, true},
        // Keys match in any letter case; values only byte for byte.
        {__LINE__, without(base, "ip") + "\\IP\\" + ip, false, false},
        {__LINE__, without(base, "cl_guid") + "\\CL_GUID\\" + guid, false, false},
        {__LINE__, without(base, "cl_guid") + "\\Cl_Guid\\" + other_guid, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        admit(3, base);
        change(3, base);

        EXPECT_EQ(change(3, row.sent), 1);
        Pairs back;
        if (row.guid_back)
            back.emplace_back("cl_guid", guid);
        if (row.ip_back)
            back.emplace_back("ip", ip);
        std::vector<std::string> calls = {
            "getint sk_userinfo", "get_userinfo 3 1024", "getint sk_namechanges",
            "getint sk_userinfo", "getint sk_userinfo",
        };
        if (back.empty()) {
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_EQ(host->userinfo[3], row.sent);
        } else {
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[3], put_back(row.sent, back));
            calls.push_back(set_userinfo_line(3, put_back(row.sent, back)));
        }
        calls.push_back(kUserinfoBudgetRead);
        EXPECT_TRUE(TraceIs(host->trace_lines(), calls));
        EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
    }
}

// An ET:Legacy client connected over IPv6: the whole address, brackets and port
// included, is held and put back, whether recorded at connect or by the first change.
TEST_F(UserinfoHold, Ipv6AddressIsPutBackWhole) {
    const std::string legacy = read_fixture("userinfo-etlegacy-ipv6.txt");
    const std::string address = value_of(legacy, "ip");
    ASSERT_EQ(address, "[2001:db8:1234:5678:9abc:def0:1234:5678]:27960");
    const struct {
        int line;
        std::string recorded;  // the ip value the slot is recorded with
        std::string sent;      // the ip value of the change; empty: no ip pair
    } rows[] = {
        // The same /64, another port, the address without brackets or port, a cut one.
        {__LINE__, address, "[2001:db8:1234:5678::1]:27960"},
        {__LINE__, address, "[2001:db8:1234:5678:9abc:def0:1234:5678]:27961"},
        {__LINE__, address, "2001:db8:1234:5678:9abc:def0:1234:5678"},
        {__LINE__, address, "[2001:db8:1234:5678:9abc:de"},
        {__LINE__, address, "198.51.100.213:27960"},
        {__LINE__, address, "localhost"},
        {__LINE__, address, ""},
        // The longest address with brackets and port, and one with a zone.
        {__LINE__, "[ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255]:65535", address},
        {__LINE__, "[fe80::9abc:def0:1234:5678%enp0s31f6]:27960", "[fe80::1]:27960"},
        {__LINE__, "2a02:8108:1234:5678:9abc:def0:1234:5678", "2a02:8108:1234:5678::1"},
        {__LINE__, "[::ffff:203.0.113.7]:27960", "203.0.113.7:27960"},
    };
    for (const auto& row : rows) {
        for (const bool at_connect : {true, false}) {
            SCOPED_TRACE(testing::Message() << "row at line " << row.line
                                            << (at_connect ? ", recorded at connect"
                                                           : ", recorded by a change"));
            ASSERT_NO_FATAL_FAILURE(SetUp());
            attach();
            const std::string recorded = with(legacy, "ip", row.recorded);
            if (at_connect)
                admit(3, recorded);
            EXPECT_EQ(change(3, recorded), 1);
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);

            const std::string sent = row.sent.empty() ? without(legacy, "ip")
                                                      : with(legacy, "ip", row.sent);
            EXPECT_EQ(change(3, sent), 1);
            EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
            EXPECT_EQ(host->userinfo[3], put_back(sent, {{"ip", row.recorded}}));
            EXPECT_EQ(value_of(host->userinfo[3], "ip"), row.recorded);
            // Put back, it is the record: the next change of nothing else passes.
            EXPECT_EQ(change(3, host->userinfo[3]), 1);
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
        }
    }
}

// A slot the connection guard left without a record (a client without a GUID, a slot
// connected before the plugin was loaded) takes it from the first user-info change;
// from then on it is held like one recorded at connect.
TEST_F(UserinfoHold, EmptyRecordsAreFilledFromTheFirstChange) {
    const std::string other_guid = "FEDCBA9876543210FEDCBA9876543210";
    attach();
    admit(3, without(base, "cl_guid"));  // the address recorded, no GUID

    const std::string first = with(base, "cl_guid", other_guid);
    change(3, first);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    change(3, base);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    EXPECT_EQ(host->userinfo[3], put_back(base, {{"cl_guid", other_guid}}));

    // Slot 8, never connected: both from its first change.
    change(8, first);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    const std::string moved = without(first, "ip");
    change(8, moved);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    EXPECT_EQ(host->userinfo[8], put_back(moved, {{"ip", ip}}));
}

}  // namespace

// A connect whose user-info carries no usable address is refused before anything is
// recorded or reset: no ip pair, an empty one, or more than one. The engine takes out
// only the first ip pair a client sent and appends the true address, so with two pairs
// the first one is the client's own and forged.
#include "userinfo_fixture.h"

namespace {

using ConnectInvalidAddress = GuardTest;

const char kInvalidIpText[] = "You are connecting from an invalid IP address";
const char kInvalidIpLine[] = "shalvek: removed client 5, invalid ip, possible flood\n";

TEST_F(ConnectInvalidAddress, IsRefusedAndLeavesTheSlotAsItWas) {
    const std::string other_guid = "FEDCBA9876543210FEDCBA9876543210";
    const struct {
        int line;
        std::string info;
    } rows[] = {
        {__LINE__, without(base, "ip")},
        {__LINE__, with(base, "ip", "")},
        {__LINE__, ""},                  // nothing at all
        {__LINE__, "\\name\\x\\ip\\"},   // the last pair, empty at the very end
        {__LINE__, "\\name\\x\\ip"},     // a key the text ends in forms no pair
        {__LINE__, "\\name\\ip\\x\\y"},  // "ip" as a value is no address
        // A GUID of its own, to show that a refused connect records none.
        {__LINE__, "\\cl_guid\\" + other_guid + "\\name\\x"},
        // What a forger sends: its own ip pair first, the engine's appended.
        {__LINE__, "\\ip\\localhost" + base},
        {__LINE__, "\\ip\\localhost\\ip\\localhost" + base},
        // The second pair counts whatever the letter case of its key or its value.
        {__LINE__, base + "\\IP\\" + ip},
        {__LINE__, "\\iP\\1.2.3.4:1\\Ip\\1.2.3.4:1\\ip\\" + ip},
        {__LINE__, "\\ip\\" + ip + "\\ip\\"},  // the second one empty
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_namechanges", "1");
        host->clock = 1000;
        // Slot 5 in use: both records made, its one name change and its three team
        // changes of the burst spent.
        admit(5, base);
        change(5, base);
        change(5, with(base, "name", "second"));
        ASSERT_EQ(host->result(), QMM_RESULT_PASS);
        for (int i = 0; i < 3; ++i) {
            host->command(5, {"team", "r"});
            ASSERT_EQ(host->result(), QMM_RESULT_PASS);
        }

        host->userinfo[5] = row.info;
        host->clear_trace();
        const intptr_t returned = host->connect(5);
        ASSERT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_EQ(standin::Host::text_at(returned), kInvalidIpText);
        EXPECT_TRUE(TraceIs(host->trace_lines(),
                            {
                                "get_userinfo 5 1024",
                                R"(format "shalvek: removed client %d, invalid ip, possible flood\n")",
                                R"(print "shalvek: removed client 5, invalid ip, possible flood\n")",
                            }));
        EXPECT_EQ(host->console, std::vector<std::string>{kInvalidIpLine});

        // The records stand: only the spent name change is answered, with the first
        // name; GUID and address are the ones recorded before.
        host->clock = 1001;
        const std::string second = with(base, "name", "second");
        change(5, second);
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_EQ(host->userinfo[5], without(second, "name") + "\\name\\" + name);
        // The counters stand: the burst's team changes are still spent.
        host->command(5, {"team", "b"});
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        // The address still counts for the next one from it.
        host->set("sk_maxcon", "1");
        host->userinfo[6] = with(base, "ip", ip + "1");
        host->connect(6);
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
}

// One ip pair, however its key is written, is the engine's own: the client is let in.
TEST_F(ConnectInvalidAddress, OneAddressPairInAnyCaseIsAccepted) {
    const struct {
        int line;
        std::string info;
    } rows[] = {
        {__LINE__, base},
        {__LINE__, without(base, "ip") + "\\IP\\" + ip},
        {__LINE__, with(base, "name", "ip")},  // a value "ip" is no second pair
        {__LINE__, base + "\\ip"},             // nor is a key without a value after it
        {__LINE__, "\\ip\\" + ip},             // the address alone
        {__LINE__, "ip\\" + ip},               // the first pair without its backslash
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->userinfo[5] = row.info;
        EXPECT_EQ(host->connect(5), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_TRUE(TraceIs(host->trace_lines(),
                            {"get_userinfo 5 1024", "getint sk_maxcon", "getint sv_maxclients",
                             kExemptRead}));
        EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
    }
}

}  // namespace

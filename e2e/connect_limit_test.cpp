// The per-address limit on a real server, judged by what each client is answered, the
// console and `rcon status`. Every table runs on the control too, the same engine and
// host without the plugin, where the rows marked as the attack let the flood in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "play.h"

namespace {

using e2e::NewClient;
using e2e::Outcome;
using e2e::Server;
using e2e::ServerSettings;
using e2e::ThisPairing;
using e2e::UserInfo;

const char kTooMany[] = "refused: There are too many connections from your IP";

// One step of a table: a client connects from SOURCE and is answered GUARDED with the
// plugin, BARE without it; or, with SOURCE empty, the rcon command SET runs first.
struct Step {
    int line;
    const char* source;
    const char* set;
    const char* guarded;
    const char* bare;
};

class AddressLimit : public ::testing::Test {
protected:
    // Connects a client and keeps it (a refused one too: its slot must be left empty).
    std::string Connect(Server& server, const std::string& source, const std::string& name) {
        clients_.push_back(NewClient(server, source));
        return Outcome(clients_.back()->connect(UserInfo(name)));
    }
    void Play(Server& server, const std::vector<Step>& steps) {
        int n = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << "row at line " << step.line);
            if (!*step.source) {
                server.rcon(step.set);
                continue;
            }
            const std::string want = ThisPairing().guarded() ? step.guarded : step.bare;
            EXPECT_EQ(Connect(server, step.source, "player" + std::to_string(n++)), want)
                << server.tail();
        }
    }
    std::vector<std::unique_ptr<e2e::net::Client>> clients_;
};

TEST_F(AddressLimit, TheFourthFromOneAddressIsRefusedOthersAndALiveRaiseGetIn) {
    ServerSettings settings;
    settings.settings = {{"sk_maxcon", "3"}};
    Server server(ThisPairing(), settings);
    Play(server, {
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        // The attack: a fourth slot for the same address.
        {__LINE__, "127.0.0.2", "", kTooMany, "accepted"},
        // Another address is not held to the first one's count.
        {__LINE__, "127.0.0.3", "", "accepted", "accepted"},
        // The limit is read at each connect: raised, the next one from .2 gets in.
        {__LINE__, "", "set sk_maxcon 4", "", ""},
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
    });
    if (ThisPairing().guarded()) {
        EXPECT_TRUE(server.wait_for("shalvek: removed client 3, too many connections from ip: "
                                    "127.0.0.2"))
            << server.tail();
    }
}

TEST_F(AddressLimit, ARefusedConnectLeavesNothingThatCountsLater) {
    ServerSettings settings;
    // Both engines refuse a client back from the same address and port within
    // sv_reconnectlimit seconds (3) of its last connect.
    settings.settings = {{"sv_reconnectlimit", "0"}};
    Server server(ThisPairing(), settings);
    // Three from .2 take slots 0 to 2; the fourth is refused in slot 3 (the control lets
    // it in there).
    Play(server, {
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        {__LINE__, "127.0.0.2", "", kTooMany, "accepted"},
    });
    // The client in slot 2 leaves and comes back from the same port and qport, which
    // the engine gives the slot it held (a slot left by a disconnect is a zombie for a
    // while, that no other client gets). The refused connect of slot 3 must not count
    // against .2 any more.
    const e2e::net::Endpoint local = clients_[2]->local();
    const int qport = clients_[2]->qport();
    const size_t mark = server.mark();
    ASSERT_TRUE(clients_[2]->disconnect()) << server.tail();
    clients_[2].reset();
    ASSERT_TRUE(server.wait_for("ClientDisconnect: 2", mark)) << server.tail();
    e2e::net::ClientOptions options;
    options.server = {"127.0.0.1", server.port()};
    options.bind = local.host;
    options.bind_port = local.port;
    options.qport = qport;
    options.timeout_ms = 10000;
    e2e::net::Client back(options);
    EXPECT_EQ(Outcome(back.connect(UserInfo("returning"))), "accepted") << server.tail();
    ASSERT_TRUE(back.enter_game()) << server.tail();
    EXPECT_EQ(back.client_num(), 2);
    // With the plugin, three from .2 hold slots again; in the control, four.
    int from_two = 0;
    for (const auto& slot : server.status()) from_two += slot.address.rfind("127.0.0.2:", 0) == 0;
    EXPECT_EQ(from_two, ThisPairing().guarded() ? 3 : 4) << server.rcon("status");
}

TEST_F(AddressLimit, ExemptAddressesAreNeitherLimitedNorCounted) {
    struct Row {
        int line;
        const char* exempt;
        const char* source;   // four connect from here
        const char* fourth;   // what the fourth is answered with the plugin
    };
    const Row rows[] = {
        // The address itself.
        {__LINE__, "127.0.0.2", "127.0.0.2", "accepted"},
        // A range covering it, among other entries, comma separated.
        {__LINE__, "10.0.0.0/8, 127.0.0.0/29", "127.0.0.3", "accepted"},
        // A list that covers other addresses only: the limit holds.
        {__LINE__, "127.0.0.5 127.0.1.0/24", "127.0.0.4", kTooMany},
        // Emptied again: no exemption but localhost.
        {__LINE__, "", "127.0.0.6", kTooMany},
    };
    ServerSettings settings;
    settings.settings = {{"sk_maxcon", "3"}, {"sv_maxclients", "24"}};
    Server server(ThisPairing(), settings);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        server.rcon(std::string("set sk_maxcon_exempt \"") + row.exempt + "\"");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Connect(server, row.source, "guest" + std::to_string(n++)), "accepted")
                << server.tail();
        EXPECT_EQ(Connect(server, row.source, "guest" + std::to_string(n++)),
                  ThisPairing().guarded() ? row.fourth : "accepted")
            << server.tail();
    }
}

// ET:Legacy listens on ::1 too, where an IPv6 client's address is its /64 to the plugin
// and ::1 an ordinary address (not localhost). But its legacy mod reads IPv4 addresses
// only: at connect it drops every IPv6 client ("Bad userinfo.", printing "Malformed IP
// in userinfo"), so no two ever hold slots together and no limit is reached. The table
// holds what that server does, with and without the plugin. ET 2.60b has no IPv6.
TEST_F(AddressLimit, IPv6ClientsAreDroppedByTheLegacyModItself) {
    if (!ThisPairing().legacy()) GTEST_SKIP() << "ET 2.60b has no IPv6";
    ServerSettings settings;
    settings.settings = {{"sk_maxcon", "3"}};
    settings.ipv6 = true;
    Server server(ThisPairing(), settings);
    ASSERT_NE(server.port6(), 0) << server.tail();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "IPv6 client " << i);
        auto client = NewClient(server, "::1");
        const size_t mark = server.mark();
        EXPECT_EQ(Outcome(client->connect(UserInfo("six" + std::to_string(i)))), "accepted")
            << server.tail();
        EXPECT_FALSE(client->enter_game());
        EXPECT_NE(client->dropped_reason().find("Bad userinfo."), std::string::npos)
            << client->dropped_reason();
        EXPECT_TRUE(server.wait_for("Malformed IP in userinfo", mark)) << server.tail();
        EXPECT_EQ(server.console_since(mark).find("shalvek:"), std::string::npos);
    }
    // IPv4 clients are not held to anything the IPv6 ones left.
    EXPECT_EQ(Connect(server, "127.0.0.2", "four"), "accepted") << server.tail();
}

}  // namespace

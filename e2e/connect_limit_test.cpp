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
    const char *source;
    const char *set;
    const char *guarded;
    const char *bare;
};

class AddressLimit : public ::testing::Test {
protected:
    // Connects a client and keeps it (a refused one too: its slot must be left empty).
    std::string Connect(Server &server, const std::string &source, const std::string &name) {
        clients_.push_back(NewClient(server, source));
        return Outcome(clients_.back()->connect(UserInfo(name)));
    }
    void Play(Server &server, const std::vector<Step> &steps) {
        int n = 0;
        for (const auto &step : steps) {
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
    Server server(ThisPairing(), {});
    // Three from .2 take slots 0 to 2; the fourth is refused in slot 3 (the control lets
    // it in there).
    Play(server, {
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
        {__LINE__, "127.0.0.2", "", kTooMany, "accepted"},
    });
    ASSERT_TRUE(clients_[2]->disconnect()) << server.tail();
    const size_t mark = server.mark();
    ASSERT_TRUE(server.wait_for("ClientDisconnect: 2", mark)) << server.tail();
    // The one in slot 2 comes back into slot 2: the refused connect of slot 3 must not
    // count against .2 any more. With the plugin, three from .2 hold slots again; in the
    // control, four.
    EXPECT_EQ(Connect(server, "127.0.0.2", "returning"), "accepted") << server.tail();
    int from_two = 0, in_slot_two = 0;
    for (const auto &slot : server.status()) {
        from_two += slot.address.rfind("127.0.0.2:", 0) == 0;
        in_slot_two += slot.number == 2 && slot.name == "returning";
    }
    EXPECT_EQ(in_slot_two, 1) << server.rcon("status");
    EXPECT_EQ(from_two, ThisPairing().guarded() ? 3 : 4) << server.rcon("status");
}

TEST_F(AddressLimit, ExemptAddressesAreNeitherLimitedNorCounted) {
    struct Row {
        int line;
        const char *exempt;
        const char *source;   // four connect from here
        const char *fourth;   // what the fourth is answered with the plugin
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
    for (const auto &row : rows) {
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

// ET:Legacy listens on ::1 too: an IPv6 client's address is its /64, and ::1 is an
// ordinary address there (not localhost). ET 2.60b has no IPv6.
TEST_F(AddressLimit, IPv6ClientsFromOneNetworkAreLimitedTogether) {
    if (!ThisPairing().legacy()) GTEST_SKIP() << "ET 2.60b has no IPv6";
    ServerSettings settings;
    settings.settings = {{"sk_maxcon", "3"}};
    settings.ipv6 = true;
    Server server(ThisPairing(), settings);
    ASSERT_NE(server.port6(), 0) << server.tail();
    Play(server, {
        {__LINE__, "::1", "", "accepted", "accepted"},
        {__LINE__, "::1", "", "accepted", "accepted"},
        {__LINE__, "::1", "", "accepted", "accepted"},
        // The attack: a fourth from the same /64.
        {__LINE__, "::1", "", kTooMany, "accepted"},
        // IPv4 is counted apart.
        {__LINE__, "127.0.0.2", "", "accepted", "accepted"},
    });
    if (ThisPairing().guarded()) {
        EXPECT_TRUE(server.wait_for("too many connections from ip: ::1")) << server.tail();
    }
}

}  // namespace

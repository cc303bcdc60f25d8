// Forged identities and rename/team bursts on a real server, judged by what the client
// is answered, what the engine holds (`rcon dumpuser`) and what the mod holds (the
// player's configstring, as every client receives it). The control, without the
// plugin, shows what each engine and mod do by themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "play.h"

namespace {

using e2e::FirstValue;
using e2e::kConfigstringPlayers;
using e2e::NewClient;
using e2e::Outcome;
using e2e::Server;
using e2e::ServerSettings;
using e2e::ThisPairing;
using e2e::UserInfo;

// What a row wants on each kind of server: with the plugin (either engine), and without
// it on ET 2.60b and on ET:Legacy, whose mod checks user-info itself.
struct Want {
    const char* guarded;
    const char* bare_et;
    const char* bare_etl;

    std::string Here() const {
        if (ThisPairing().guarded()) return guarded;
        return ThisPairing().legacy() ? bare_etl : bare_et;
    }
};

// "REAL" in a want stands for the client's true address as the engine writes it.
std::string Resolve(std::string want, const e2e::net::Client& client) {
    const std::string real = client.local().host + ":" + std::to_string(client.local().port);
    for (size_t at; (at = want.find("REAL")) != std::string::npos;) want.replace(at, 4, real);
    return want;
}

const char kInvalidIp[] = "refused: You are connecting from an invalid IP address";

TEST(ForgedAddress, AtConnectTheEngineReplacesOnePairAndTwoAreRefused) {
    struct Row {
        int line;
        const char* extra;
        Want outcome;
        Want ip;  // the first ip the engine holds, for an accepted client
    };
    const Row rows[] = {
        // One forged pair: the engine replaces it with the true address.
        {__LINE__, "\\ip\\6.6.6.6", {"accepted", "accepted", "accepted"}, {"REAL", "REAL", "REAL"}},
        // The attack, two pairs: the engine replaces the first only and appends the
        // truth, so the mod's connect reads the second, forged one first (the referee
        // attack below is what that buys on ET 2.60b). Once the connect is accepted
        // ET 2.60b sets the address once more, which replaces the forged pair too.
        // ET:Legacy's engine accepts it, and its mod drops the client at once (read back:
        // no ip, dropped).
        {__LINE__, "\\ip\\6.6.6.6\\ip\\7.7.7.7", {kInvalidIp, "accepted", "accepted"},
         {"", "REAL", ""}},
    };
    Server server(ThisPairing(), {});
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        auto client = NewClient(server);
        const std::string name = "forger" + std::to_string(n++);
        EXPECT_EQ(Outcome(client->connect(UserInfo(name, row.extra))), row.outcome.Here())
            << server.tail();
        if (client->state() == e2e::net::ClientState::Disconnected) continue;
        const std::string ip = Resolve(row.ip.Here(), *client);
        if (ip.empty()) {
            EXPECT_FALSE(client->enter_game());
            EXPECT_NE(client->dropped_reason().find("Bad userinfo."), std::string::npos)
                << client->dropped_reason();
            continue;
        }
        ASSERT_TRUE(client->enter_game()) << server.tail();
        EXPECT_EQ(FirstValue(server.dumpuser(client->client_num()), "ip"), ip);
    }
}

TEST(ForgedAddress, AUserinfoCommandKeepsTheRecordedGuidAndAddress) {
    struct Row {
        int line;
        const char* extra;  // at the end of the client's user-info
        const char* guid;   // the cl_guid it sends instead of its own ("": its own)
        const char* key;    // what is read back
        Want value;
    };
    const std::string own = e2e::GuidFor("holder");
    const std::string other = e2e::GuidFor("someone else");
    const Row rows[] = {
        // A new GUID, to dodge a ban or wear another player's: the recorded one is put
        // back. ET:Legacy's mod drops such a client itself ("hacking cl_guid").
        {__LINE__, "", other.c_str(), "cl_guid", {own.c_str(), other.c_str(), ""}},
        // One ip pair the engine rewrites by itself.
        {__LINE__, "\\ip\\6.6.6.6", "", "ip", {"REAL", "REAL", "REAL"}},
        // Two: the engine rewrites the first only, and the second stays first; the
        // plugin puts the recorded address back as the only pair. ET:Legacy's mod drops
        // such a client (read back: no client).
        {__LINE__, "\\ip\\6.6.6.6\\ip\\7.7.7.7", "", "ip", {"REAL", "7.7.7.7", ""}},
    };
    ServerSettings settings;
    // ET:Legacy lets one user-info change through per 5 s; the rows come faster.
    settings.settings = {{"sv_userInfoFloodProtect", "0"}};
    Server server(ThisPairing(), settings);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        auto client = NewClient(server);
        ASSERT_EQ(Outcome(client->connect(UserInfo("holder"))), "accepted") << server.tail();
        ASSERT_TRUE(client->enter_game()) << server.tail();
        const int slot = client->client_num();
        const size_t mark = server.mark();
        EXPECT_TRUE(client->set_userinfo(UserInfo("holder", row.extra, row.guid)));
        // The engine prints the user-info it hands the mod, or the mod drops the client.
        client->pump(300);
        EXPECT_EQ(FirstValue(server.dumpuser(slot), row.key), Resolve(row.value.Here(), *client))
            << server.console_since(mark);
        client->disconnect();
        server.wait_for("ClientDisconnect: " + std::to_string(slot), mark);
    }
}

// The mod's own view of a player: the key of its configstring, after the client has
// had the time to receive an update.
std::string ModHolds(e2e::net::Client& client, const std::string& key) {
    client.pump(300);
    return client.configstring_value(kConfigstringPlayers + client.client_num(), key);
}

TEST(Bursts, ARenameBeyondTheBurstGetsTheNameOfTheConnect) {
    struct Row {
        int line;
        const char* name;
        Want engine;  // the name in the engine's user-info
        Want mod;     // the name the mod shows everyone
    };
    const Row rows[] = {
        {__LINE__, "first", {"first", "first", "first"}, {"first", "first", "first"}},
        {__LINE__, "second", {"second", "second", "second"}, {"second", "second", "second"}},
        // Beyond sk_namechanges 2 within 10 s: the connect's name is put back and the mod
        // is not told, so it goes on showing the last name it let through.
        {__LINE__, "third", {"original", "third", "third"}, {"second", "third", "third"}},
    };
    ServerSettings settings;
    settings.settings = {{"sk_namechanges", "2"}, {"sv_userInfoFloodProtect", "0"}};
    Server server(ThisPairing(), settings);
    auto client = NewClient(server);
    ASSERT_EQ(Outcome(client->connect(UserInfo("original"))), "accepted") << server.tail();
    ASSERT_TRUE(client->enter_game()) << server.tail();
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        // The GUID stays the connect's: a rename alone.
        EXPECT_TRUE(client->set_userinfo(UserInfo(row.name, "", e2e::GuidFor("original"))));
        EXPECT_EQ(ModHolds(*client, "n"), row.mod.Here());
        EXPECT_EQ(FirstValue(server.dumpuser(client->client_num()), "name"), row.engine.Here());
    }
}

TEST(Bursts, ATeamChangeBeyondTheBurstIsDropped) {
    // Teams in the mod's configstring: 1 Axis, 2 Allies.
    struct Row {
        int line;
        const char* command;
        Want team;
    };
    const Row rows[] = {
        {__LINE__, "team r", {"1", "1", "1"}},
        {__LINE__, "team b", {"2", "2", "2"}},
        {__LINE__, "team r", {"1", "1", "1"}},
        // The fourth within 10 s, beyond sk_teamchanges 3: dropped, the team stays.
        {__LINE__, "team b", {"1", "2", "2"}},
    };
    ServerSettings settings;
    settings.settings = {{"sk_teamchanges", "3"}};
    Server server(ThisPairing(), settings);
    auto client = NewClient(server);
    ASSERT_EQ(Outcome(client->connect(UserInfo("switcher"))), "accepted") << server.tail();
    ASSERT_TRUE(client->enter_game()) << server.tail();
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_TRUE(client->send_command(row.command));
        EXPECT_EQ(ModHolds(*client, "t"), row.team.Here()) << server.tail(10);
    }
}

}  // namespace

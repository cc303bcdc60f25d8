// The attacks a stock ET 2.60b server falls to, played by a client against the real
// server: with the plugin each is stopped and reported and the server stays up; the
// control, without it, shows the attack working. On ET:Legacy the same rows show what
// the engine and mod already do by themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "play.h"

namespace {

using e2e::kConfigstringPlayers;
using e2e::NewClient;
using e2e::Outcome;
using e2e::Server;
using e2e::ServerSettings;
using e2e::ThisPairing;
using e2e::UserInfo;

// A player in the game on a team, as a vote needs one.
std::unique_ptr<e2e::net::Client> Player(Server& server, const std::string& name) {
    auto client = NewClient(server);
    EXPECT_EQ(Outcome(client->connect(UserInfo(name))), "accepted") << server.tail();
    EXPECT_TRUE(client->enter_game()) << server.tail();
    EXPECT_TRUE(client->send_command("team r")) << server.tail();
    return client;
}

bool Answers(const Server& server) {
    return server.query("getinfo").rfind("infoResponse", 0) == 0;
}

TEST(Attacks, WsAndImwsOutsideTheirTablesAreDroppedAndTheServerStaysUp) {
    struct Row {
        int line;
        const char* command;
        const char* dropped;  // the command the plugin reports dropping, or null
    };
    const Row rows[] = {
        // Inside the table: the mod answers it.
        {__LINE__, "ws 5", nullptr},
        // Outside, but within reach: a stock 2.60b reads memory beyond the table and answers.
        {__LINE__, "ws 99999", "ws"},
        {__LINE__, "ws -1", "ws"},
        // imws names a client slot: 64 is one past the table, which a stock 2.60b reads
        // and answers with; ET:Legacy's mod checks it against g_maxclients.
        {__LINE__, "imws 0", nullptr},
        {__LINE__, "imws 64", "imws"},
        // The attack, last: far beyond the table, a stock 2.60b dies reading it.
        {__LINE__, "ws 100000000", "ws"},
    };
    ServerSettings settings;
    // ET 2.60b runs one client command per 800 ms and drops the others unseen; the rows
    // come faster.
    settings.settings = {{"sv_floodProtect", "0"}};
    Server server(ThisPairing(), settings);
    auto client = Player(server, "crasher");
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const size_t mark = server.mark();
        const std::string report = "shalvek: Client " + std::to_string(client->client_num()) +
                                   " attempted to crash server with /" +
                                   (row.dropped ? row.dropped : "");
        EXPECT_TRUE(client->queue_command(row.command));
        client->flush();
        const bool kills = !ThisPairing().guarded() && !ThisPairing().legacy() &&
                           std::string(row.command) == "ws 100000000";
        if (kills) {
            // ET 2.60b catches the segmentation fault itself, says so and exits.
            EXPECT_TRUE(server.wait_for("Received signal 11", mark, 10000)) << server.tail();
            EXPECT_TRUE(server.wait_for_end(10000)) << server.tail();
            continue;
        }
        if (ThisPairing().guarded() && row.dropped != nullptr)
            EXPECT_TRUE(server.wait_for(report, mark)) << server.tail();
        else
            EXPECT_EQ(server.console_since(mark).find("shalvek:"), std::string::npos);
        EXPECT_TRUE(Answers(server)) << server.tail();
    }
}

// A vote whose argument holds a line feed: on ET 2.60b the mod passes it on to the
// console when the vote passes, and the console runs the line after the feed as a
// command of its own. ET:Legacy's engine turns the feed into a space before the mod
// sees it, so nothing is injected there and the plugin has nothing to drop.
TEST(Attacks, ACallvoteWithALineBreakRunsNoInjectedCommand) {
    ServerSettings settings;
    // The vote comes right after the team command; ET 2.60b would drop it unseen within
    // 800 ms of the last command it ran.
    settings.settings = {{"sv_floodProtect", "0"}};
    Server server(ThisPairing(), settings);
    // ET:Legacy refuses votes in the last 30 s of the warmup that a player joining a
    // team starts; its config makes that warmup 30 s.
    if (ThisPairing().legacy()) server.rcon("set g_warmup 60");
    auto client = Player(server, "voter");
    const size_t mark = server.mark();
    EXPECT_TRUE(client->send_command("callvote map \"oasis\nset injected yes\"")) << server.tail();
    const bool reported = ThisPairing().guarded() && !ThisPairing().legacy();
    if (reported) {
        EXPECT_TRUE(server.wait_for("shalvek: Client " + std::to_string(client->client_num()) +
                                        " attempted to exploit callvote bug with command:",
                                    mark))
            << server.tail();
    } else {
        // The vote passes with its one voter and the mod hands its map command to the
        // console, which cannot find the map.
        EXPECT_TRUE(server.wait_for("oasis", mark, 10000)) << server.tail();
        EXPECT_TRUE(server.wait_for("Can't find map", mark, 10000)) << server.tail();
        EXPECT_EQ(server.console_since(mark).find("shalvek:"), std::string::npos);
        // ET:Legacy tells the voter what passed: the line feed has become a space.
        if (ThisPairing().legacy()) {
            EXPECT_TRUE(client->wait_for_command("Change map to oasis set injected yes", 5000));
        }
    }
    const bool injected = !ThisPairing().guarded() && !ThisPairing().legacy();
    const std::string value = server.rcon("injected");
    EXPECT_EQ(value.find("is:\"yes") != std::string::npos, injected) << value;
    EXPECT_TRUE(Answers(server)) << server.tail();
}

// The same line feed in a referee's map command: ET 2.60b's mod runs a referee's vote at
// once, with no vote to pass, and the console runs the line after the feed. On ET:Legacy
// the feed reaches the mod as a space: `map` gets extra arguments and injects nothing.
TEST(Attacks, ARefereesMapWithALineBreakRunsNoInjectedCommand) {
    ServerSettings settings;
    settings.settings = {{"sv_floodProtect", "0"}, {"refereePassword", "sesame"}};
    Server server(ThisPairing(), settings);
    auto client = NewClient(server);
    ASSERT_EQ(Outcome(client->connect(UserInfo("referee"))), "accepted") << server.tail();
    ASSERT_TRUE(client->enter_game()) << server.tail();
    // One password tried, well within sk_passwordtries.
    EXPECT_TRUE(client->send_command("ref sesame")) << server.tail();
    ASSERT_TRUE(client->wait_for_command("has become a referee", 5000)) << server.tail();
    const size_t mark = server.mark();
    EXPECT_TRUE(client->send_command("ref map \"oasis\nset injected yes\"")) << server.tail();
    const bool reported = ThisPairing().guarded() && !ThisPairing().legacy();
    if (reported) {
        // The argument on one line, its line feed spelled out.
        EXPECT_TRUE(server.wait_for("shalvek: Client " + std::to_string(client->client_num()) +
                                        " attempted to exploit ref bug with command:\n"
                                        "oasis\\nset injected yes\n",
                                    mark))
            << server.tail();
    } else {
        EXPECT_TRUE(server.wait_for("Can't find map", mark, 10000)) << server.tail();
        EXPECT_EQ(server.console_since(mark).find("shalvek:"), std::string::npos);
    }
    const bool injected = !ThisPairing().guarded() && !ThisPairing().legacy();
    const std::string value = server.rcon("injected");
    EXPECT_EQ(value.find("is:\"yes") != std::string::npos, injected) << value;
    EXPECT_TRUE(Answers(server)) << server.tail();
}

// Two `ip` pairs of "localhost" at connect: ET 2.60b replaces the first only, and its mod
// takes the second for a client on the server's own machine, which is made a referee
// and skips g_password.
TEST(Attacks, TwoLocalhostAddressesAtConnectMakeNoRefereeAndSkipNoPassword) {
    struct Row {
        int line;
        const char* extra;
        const char* guarded;
        const char* bare_et;
        const char* bare_etl;
    };
    const Row rows[] = {
        // Without the password, a client is refused by the mod.
        {__LINE__, "", "refused: Invalid password", "refused: Invalid password",
         "refused: Invalid password"},
        // The attack.
        // The attack. ET:Legacy's mod asks the password of everyone but its own machine's
        // (listen server) client.
        {__LINE__, "\\ip\\localhost\\ip\\localhost",
         "refused: You are connecting from an invalid IP address", "accepted",
         "refused: Invalid password"},
    };
    ServerSettings settings;
    settings.settings = {{"g_password", "only-friends"}};
    Server server(ThisPairing(), settings);
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        auto client = NewClient(server);
        const std::string want = ThisPairing().guarded() ? row.guarded
                                 : ThisPairing().legacy() ? row.bare_etl
                                                          : row.bare_et;
        EXPECT_EQ(Outcome(client->connect(UserInfo("intruder" + std::to_string(n++), row.extra))),
                  want)
            << server.tail();
        if (want != "accepted") continue;
        ASSERT_TRUE(client->enter_game()) << server.tail();
        client->pump(300);
        EXPECT_EQ(client->configstring_value(kConfigstringPlayers + client->client_num(), "ref"),
                  "1");
    }
}

}  // namespace

// Password guessing and chat floods on a real server, judged by what the clients receive
// and the console. The control, without the plugin, shows every guess and every line of
// the flood reaching the game.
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

// Both engines' own flood limits set aside, so that what is dropped is the plugin's doing:
// ET 2.60b runs one command per 800 ms, ET:Legacy's mod five per second.
ServerSettings Unthrottled() {
    ServerSettings settings;
    settings.settings = {{"sv_floodProtect", "0"}, {"g_floodProtection", "0"},
                         {"refereePassword", "sesame"}};
    return settings;
}

std::unique_ptr<e2e::net::Client> InGame(Server& server, const std::string& name,
                                         const std::string& source = "127.0.0.2") {
    auto client = NewClient(server, source);
    EXPECT_EQ(Outcome(client->connect(UserInfo(name))), "accepted") << server.tail();
    EXPECT_TRUE(client->enter_game()) << server.tail();
    return client;
}

size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TEST(Passwords, AFourthGuessFromOneAddressIsDroppedEvenAfterAReconnect) {
    struct Row {
        int line;
        const char* command;  // null: the client leaves and comes back from its address
        const char* guarded;  // what the client is answered with the plugin, "" nothing
        const char* bare;     // and without it
    };
    const char kWrong[] = "Invalid referee password!";
    const char kReferee[] = "has become a referee";
    const Row rows[] = {
        {__LINE__, "ref guess", kWrong, kWrong},
        // An rcon password tried counts with the referee passwords of its address; the
        // game answers neither a right nor a wrong one.
        {__LINE__, "rconAuth guess", "", ""},
        // A new connection, a new slot's state: the count is kept by address.
        {__LINE__, nullptr, "", ""},
        {__LINE__, "ref another guess", kWrong, kWrong},
        // The fourth, the right one: with the plugin the game never checks it.
        {__LINE__, "ref sesame", "", kReferee},
        // No password, so no attempt: a player who is no referee is told how to become
        // one, a referee is shown the referee commands.
        {__LINE__, "ref", "Usage: ref [password]", "Referee commands"},
    };
    Server server(ThisPairing(), Unthrottled());
    const size_t start = server.mark();
    auto client = InGame(server, "guesser");
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        if (!row.command) {
            const size_t mark = server.mark();
            const int slot = client->client_num();
            client->disconnect();
            EXPECT_TRUE(server.wait_for("ClientDisconnect: " + std::to_string(slot), mark))
                << server.tail();
            client = InGame(server, "guesser");
            continue;
        }
        const size_t mark = server.mark();
        EXPECT_TRUE(client->send_command(row.command)) << server.tail();
        const std::string want = ThisPairing().guarded() ? row.guarded : row.bare;
        if (!want.empty()) {
            EXPECT_TRUE(client->wait_for_command(want, 5000)) << server.tail();
        }
        if (ThisPairing().guarded() && std::string(row.command) == "ref sesame") {
            EXPECT_TRUE(server.wait_for("shalvek: Client " + std::to_string(client->client_num()) +
                                            " attempted too many passwords from ip: 127.0.0.2",
                                        mark))
                << server.tail();
        }
    }
    const std::string console = server.console_since(start);
    EXPECT_EQ(Count(console, "attempted too many passwords"), ThisPairing().guarded() ? 1u : 0u)
        << console;
    bool referee = false;
    for (const auto& command : client->server_commands())
        referee = referee || command.text.find(kReferee) != std::string::npos;
    EXPECT_EQ(referee, !ThisPairing().guarded());
}

TEST(Floods, ChatBeyondTheBudgetNeverReachesTheOtherPlayers) {
    struct Row {
        int line;
        int flooder;  // which of the two flooders
        int lines;    // `say` lines sent at once
        int guarded;  // how many the watcher receives with the plugin
        int bare;     // and without it
    };
    const Row rows[] = {
        // The flood: sk_floodburst 6 within sk_floodwait 1000 ms.
        {__LINE__, 0, 12, 6, 12},
        // The budget is the client's own: another player's chat is not held back.
        {__LINE__, 1, 3, 3, 3},
    };
    Server server(ThisPairing(), Unthrottled());
    const size_t start = server.mark();
    auto watcher = InGame(server, "watcher");
    std::vector<std::unique_ptr<e2e::net::Client>> flooders;
    flooders.push_back(InGame(server, "flooder", "127.0.0.3"));
    flooders.push_back(InGame(server, "talker", "127.0.0.4"));
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const std::string tag = "line" + std::to_string(row.line) + "-";
        auto& flooder = *flooders[row.flooder];
        for (int i = 0; i < row.lines; ++i)
            EXPECT_TRUE(flooder.queue_command("say " + tag + std::to_string(i)));
        EXPECT_TRUE(flooder.flush()) << server.tail();
        // Everything the flooder sent has run once it is acknowledged; a console line
        // after it reaches the watcher after whatever chat the game let through.
        const std::string end = "end" + tag;
        server.rcon("say " + end);
        EXPECT_TRUE(watcher->wait_for_command(end, 5000)) << server.tail();
        int received = 0;
        for (const auto& command : watcher->server_commands())
            received += command.text.rfind("chat", 0) == 0 &&
                        command.text.find(tag) != std::string::npos &&
                        command.text.find(end) == std::string::npos;
        EXPECT_EQ(received, ThisPairing().guarded() ? row.guarded : row.bare);
    }
    const std::string console = server.console_since(start);
    EXPECT_EQ(Count(console, "shalvek: Client " + std::to_string(flooders[0]->client_num()) +
                                 " is flooding commands"),
              ThisPairing().guarded() ? 1u : 0u)
        << console;
    EXPECT_EQ(Count(console, "is flooding commands"), ThisPairing().guarded() ? 1u : 0u);
}

}  // namespace

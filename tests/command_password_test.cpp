// Password attempts, by address: rconAuth with an argument, and ref whose first
// argument is no referee command. At most sk_passwordtries of them from one address in
// any sk_passwordwindow seconds reach the game; the first one dropped in a window is
// reported with the bare address.
#include <cstdint>
#include <string>

#include "command_fixture.h"

namespace {

class PasswordAttempts : public CommandTest {
protected:
    // Client c connects from address (the user-info's ip value, port included).
    void join(int c, const std::string& address) {
        host->userinfo[c] = "\\name\\p" + std::to_string(c) + "\\ip\\" + address;
        EXPECT_EQ(host->connect(c), 1);
        EXPECT_EQ(host->result(), kPass) << address;
    }
};

struct Attempt {
    uint32_t time;  // seconds
    int client;
    int result;
    const char* reported = nullptr;  // the address the report names, if any
};

TEST_F(PasswordAttempts, AtMostTriesPerAddressInAnyWindow) {
    const struct {
        int line;
        const char* tries;
        const char* window;
        std::vector<Attempt> attempts;
    } rows[] = {
        // Three pass, the fourth is dropped and reported, the fifth dropped silently.
        {__LINE__, "3", "600",
         {{100, 1, kPass}, {101, 1, kPass}, {102, 1, kPass}, {103, 1, kDrop, "192.0.2.7"},
          {104, 1, kDrop}}},
        // Any window: the first attempt leaves it 600 s later, and one more passes then,
        // not before; the next one waits for the second to leave.
        {__LINE__, "3", "600",
         {{100, 1, kPass}, {300, 1, kPass}, {400, 1, kPass}, {700, 1, kDrop, "192.0.2.7"},
          {701, 1, kPass}, {701, 1, kDrop, "192.0.2.7"}, {900, 1, kDrop}, {901, 1, kPass}}},
        // One address over several slots and ports shares one count; another address
        // has its own.
        {__LINE__, "3", "600",
         {{100, 1, kPass}, {100, 2, kPass}, {100, 3, kPass}, {100, 2, kDrop, "192.0.2.7"},
          {100, 4, kPass}}},
        // An IPv6 address counts by its /64, an IPv4-mapped one as its IPv4 address.
        {__LINE__, "2", "600",
         {{100, 5, kPass}, {100, 6, kPass}, {100, 5, kDrop, "2001:db8:1:2::5"},
          {100, 7, kPass}, {100, 1, kPass}, {100, 3, kPass}, {100, 2, kDrop, "192.0.2.7"}}},
        // The clock gone back grants nothing: the attempts are brought to now, and leave
        // the window a window later.
        {__LINE__, "2", "600",
         {{1000, 1, kPass}, {1000, 1, kPass}, {10, 1, kDrop, "192.0.2.7"}, {609, 1, kDrop},
          {611, 1, kPass}}},
        // The window below 1 s is 1 s, above a day is a day.
        {__LINE__, "1", "0", {{100, 1, kPass}, {100, 1, kDrop, "192.0.2.7"}, {102, 1, kPass}}},
        {__LINE__, "1", "-600",
         {{100, 1, kPass}, {100, 1, kDrop, "192.0.2.7"}, {102, 1, kPass}}},
        {__LINE__, "1", "99999999",
         {{100, 1, kPass}, {86000, 1, kDrop, "192.0.2.7"}, {86501, 1, kPass}}},
        // Off at 0 and below.
        {__LINE__, "0", "600",
         {{100, 1, kPass}, {100, 2, kPass}, {100, 3, kPass}, {100, 1, kPass}, {100, 2, kPass}}},
        {__LINE__, "-3", "600",
         {{100, 1, kPass}, {100, 2, kPass}, {100, 3, kPass}, {100, 1, kPass}, {100, 2, kPass}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        host->set("sk_passwordtries", row.tries);
        host->set("sk_passwordwindow", row.window);
        host->set("sk_maxcon", "0");
        join(1, "192.0.2.7:27960");
        join(2, "192.0.2.7:27961");
        join(3, "[::ffff:192.0.2.7]:27962");
        join(4, "192.0.2.8:27960");
        join(5, "[2001:db8:1:2::5]:27960");
        join(6, "[2001:db8:1:2:ffff::6]:27960");
        join(7, "[2001:db8:1:3::5]:27960");
        for (size_t i = 0; i < row.attempts.size(); ++i) {
            const Attempt& a = row.attempts[i];
            SCOPED_TRACE(testing::Message() << "attempt " << i << " at " << a.time << " s");
            host->clock = a.time * 1000;
            // Each from a fresh budget, so that only the password count decides.
            host->set("sk_floodburst", "0");
            ASSERT_EQ(send(a.client, {i % 2 ? "ref" : "rconAuth", "guess"}), a.result);
            ASSERT_EQ(host->console,
                      a.reported ? std::vector<std::string>{password_report(a.client, a.reported)}
                                 : std::vector<std::string>{});
        }
    }
}

// What counts as an attempt: an argument to rconAuth, and to ref one that is none of the
// referee's own commands.
TEST_F(PasswordAttempts, OnlyGuessesCount) {
    host->set("sk_passwordtries", "1");
    host->clock = 100000;
    join(1, "192.0.2.7:27960");
    const Words free[] = {
        {"rconAuth"}, {"rconAuth", ""}, {"ref"}, {"ref", ""}, {"ref", "map", "oasis"},
        {"REF", "Kick", "3"}, {"ref", "allready"}, {"ref", "shuffleteamsxp"}, {"ref", "warn", "2"},
        {"ref", "balancedteams", "1"}, {"ref", "unmute", "4"}, {"ref", "help"},
    };
    for (const Words& words : free) {
        SCOPED_TRACE(testing::Message() << words[0] << " " << (words.size() > 1 ? words[1] : ""));
        host->set("sk_floodburst", "0");
        ASSERT_EQ(send(1, words), kPass);
    }
    // The one attempt, then none: names that are not the referee's are guesses.
    EXPECT_EQ(send(1, {"ref", "restart"}), kPass);
    EXPECT_EQ(send(1, {"ref", "mapx"}), kDrop);
    EXPECT_EQ(send(1, {"RCONAUTH", "x"}), kDrop);
    EXPECT_EQ(send(1, {"ref", "shuffleteamsxpXXXXX"}), kDrop);
}

// A reconnect keeps the count, in the same slot or another; a new load of the plugin
// (a map change) starts from nothing.
TEST_F(PasswordAttempts, CountSurvivesReconnectsButNotAReload) {
    host->set("sk_floodburst", "0");
    host->clock = 100000;
    join(9, "198.51.100.4:27960");
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(send(9, {"rconAuth", "x"}), kPass);
    EXPECT_EQ(host->disconnect(9), 1);
    join(9, "198.51.100.4:27961");
    EXPECT_EQ(send(9, {"rconAuth", "x"}), kDrop);
    EXPECT_EQ(host->disconnect(9), 1);
    join(12, "198.51.100.4:27962");
    EXPECT_EQ(send(12, {"rconAuth", "x"}), kDrop);

    reload();
    host->set("sk_floodburst", "0");
    host->clock = 100000;
    join(12, "198.51.100.4:27962");
    EXPECT_EQ(send(12, {"rconAuth", "x"}), kPass);
}

// The settings are read at each attempt; what was counted stands.
TEST_F(PasswordAttempts, SettingsAreReadAtEachAttempt) {
    host->set("sk_floodburst", "0");
    host->clock = 100000;
    join(1, "192.0.2.7:27960");
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kPass);
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kPass);
    host->set("sk_passwordtries", "2");
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kDrop);
    host->set("sk_passwordtries", "0");
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kPass);  // uncounted while off
    host->set("sk_passwordtries", "3");
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kPass);
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kDrop);
    host->set("sk_passwordwindow", "10");
    host->clock = 110001;
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kPass);
}

// A limit above what one window can hold counts as 32 attempts.
TEST_F(PasswordAttempts, ThirtyTwoAtMostPerWindow) {
    const char* const limits[] = {"32", "33", "1000", "2147483647"};
    for (const char* limit : limits) {
        SCOPED_TRACE(testing::Message() << "sk_passwordtries " << limit);
        reload();
        host->set("sk_floodburst", "0");
        host->set("sk_passwordtries", limit);
        host->clock = 100000;
        join(1, "192.0.2.7:27960");
        for (int n = 0; n < 32; ++n)
            ASSERT_EQ(send(1, {"rconAuth", "x"}), kPass) << "attempt " << n;
        EXPECT_EQ(send(1, {"rconAuth", "x"}), kDrop);
    }
}

// An attempt the flood budget drops never reaches the game, and is not counted.
TEST_F(PasswordAttempts, FloodDropsAreNotCounted) {
    host->clock = 100000;
    host->set("sk_floodburst", "1");
    join(1, "192.0.2.7:27960");
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kPass);
    for (int n = 0; n < 10; ++n)
        ASSERT_EQ(send(1, {"rconAuth", "x"}), kDrop);
    host->clock = 101000;
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kPass);
    host->clock = 102000;
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kPass);
    host->clock = 103000;
    EXPECT_EQ(send(1, {"rconAuth", "x"}), kDrop);
    EXPECT_EQ(host->console, std::vector<std::string>{password_report(1, "192.0.2.7")});
}

// More addresses than the table holds: each new one takes the place of the one whose last
// attempt is the oldest, so the newest are always counted, and an address that keeps
// guessing keeps its place.
TEST_F(PasswordAttempts, AFullTableStillCountsTheNewest) {
    host->set("sk_floodburst", "0");
    host->set("sk_maxcon", "0");
    host->set("sk_passwordtries", "1");
    host->clock = 100000;
    join(0, "203.0.113.1:27960");
    ASSERT_EQ(send(0, {"rconAuth", "x"}), kPass);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(testing::Message() << "address " << i);
        host->clock = 100001 + i;
        const int c = 1 + i % 60;
        join(c, "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200) + ":27960");
        ASSERT_EQ(send(c, {"rconAuth", "x"}), kPass);
        ASSERT_EQ(send(c, {"rconAuth", "x"}), kDrop);
        // The keeper's last attempt is always the newest but one.
        ASSERT_EQ(send(0, {"rconAuth", "x"}), kDrop);
    }
}

}  // namespace

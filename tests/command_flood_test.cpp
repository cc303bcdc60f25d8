// The command flood budget: sk_floodburst covered commands at once, one more back every
// sk_floodwait ms; a command over the budget is dropped, the first drop of a flood
// reported, the rest silent until the budget is full again.
#include <cstdint>

#include "command_fixture.h"

namespace {

using CommandFlood = CommandTest;

struct Step {
    uint32_t time;
    int result;
    int times = 1;          // the same command this many times at that time
    bool reported = false;  // the first of them prints the flood report
};

TEST_F(CommandFlood, BudgetRefillsOneEveryWait) {
    const struct {
        int line;
        const char* burst;
        const char* wait;
        std::vector<Step> steps;
    } rows[] = {
        // Six at once pass; the seventh is dropped and reported, the eighth silently.
        {__LINE__, "6", "1000",
         {{100000, kPass, 6}, {100000, kDrop, 1, true}, {100000, kDrop, 5}}},
        // One back after a whole wait, not before; the drops in between take nothing.
        {__LINE__, "6", "1000",
         {{100000, kPass, 6}, {100999, kDrop, 1, true}, {101000, kPass}, {101000, kDrop},
          {102500, kPass}, {102500, kDrop}, {103000, kPass}, {103000, kDrop}}},
        // Not reported again until the budget has been full: six waits after the last
        // spent, all six are back, and the next flood is reported anew.
        {__LINE__, "6", "1000",
         {{100000, kPass, 6}, {100000, kDrop, 1, true}, {101000, kPass}, {101000, kDrop},
          {106000, kPass, 5}, {106000, kDrop}, {120000, kPass, 6}, {120000, kDrop, 1, true}}},
        // A clock gone back gives nothing back: the refill starts again from there, and
        // one comes back a wait later, so the client is not shut out either.
        {__LINE__, "6", "1000",
         {{100000, kPass, 6}, {50000, kDrop, 1, true}, {50999, kDrop}, {51000, kPass},
          {51000, kDrop}}},
        // A clock that wraps between commands still counts its true distance.
        {__LINE__, "6", "1000",
         {{4294966796u, kPass, 6}, {4294967295u, kDrop, 1, true}, {500, kPass}, {500, kDrop},
          {6500, kPass, 6}, {6500, kDrop, 1, true}}},
        // A burst of one.
        {__LINE__, "1", "1000", {{100000, kPass}, {100000, kDrop, 1, true}, {101000, kPass}}},
        // A wait below 1 counts as 1 ms: the burst still holds at one instant.
        {__LINE__, "2", "0", {{100000, kPass, 2}, {100000, kDrop, 1, true}, {100001, kPass}}},
        {__LINE__, "2", "-5", {{100000, kPass, 2}, {100000, kDrop, 1, true}, {100001, kPass}}},
        // A wait above a minute counts as one: no value stops chat for longer.
        {__LINE__, "1", "2147483647",
         {{100000, kPass}, {100000, kDrop, 1, true}, {159999, kDrop}, {160000, kPass}}},
        // A huge burst never overflows: it is simply never reached.
        {__LINE__, "2147483647", "1000", {{100000, kPass, 300}}},
        // Off at 0 and below, and no text is a number.
        {__LINE__, "0", "1000", {{100000, kPass, 300}}},
        {__LINE__, "-1", "1000", {{100000, kPass, 300}}},
        {__LINE__, "lots", "1000", {{100000, kPass, 300}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        host->set("sk_floodburst", row.burst);
        host->set("sk_floodwait", row.wait);
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " at " << step.time);
            host->clock = step.time;
            for (int n = 0; n < step.times; ++n) {
                ASSERT_EQ(send(3, {"say", "spam"}), step.result) << "command " << n;
                const bool report = step.reported && n == 0;
                ASSERT_EQ(host->console, report ? std::vector<std::string>{flood_report(3)}
                                                : std::vector<std::string>{});
            }
        }
    }
}

// Every covered name, in any letter case, spends from one budget; nothing else does.
TEST_F(CommandFlood, CoveredCommandsShareOneBudget) {
    const Words covered[] = {
        {"say", "x"},        {"SAY_TEAM", "x"},  {"say_buddy", "x"}, {"Say_TeamNL", "x"},
        {"tell", "2", "x"},  {"vsay", "Hi"},     {"vsay_team", "Hi"}, {"vsay_buddy", "Hi"},
        {"callvote", "map", "oasis"}, {"vote", "yes"}, {"ref"},  {"rconAuth"},
        {"follow", "2"},     {"fireteam", "create"}, {"ready"}, {"notready"}, {"unready"},
        {"readyteam"},       {"lock"},           {"unlock"},     {"speclock"}, {"specunlock"},
        {"pause"},           {"unpause"},        {"timeout"},    {"timein"},
    };
    for (const Words& words : covered) {
        SCOPED_TRACE(testing::Message() << "command " << words[0]);
        reload();
        host->clock = 100000;
        host->set("sk_floodburst", "1");
        ASSERT_EQ(send(5, words), kPass);
        // The budget's one command is spent, whichever covered command comes next.
        ASSERT_EQ(send(5, {"vsay", "Hi"}), kDrop);
        ASSERT_EQ(host->console, std::vector<std::string>{flood_report(5)});
    }

    // What the client game sends on its own, team, and names that only look like a
    // covered one: never counted, however many.
    const Words uncovered[] = {
        {"score"},      {"scores"},      {"sgstats", "1"}, {"wstats", "1"}, {"stshots"},
        {"ws", "5"},    {"imws", "5"},   {"impkd"},        {"imwa"},        {"imready"},
        {"obj", "-1"},  {"rs"},          {"setspawnpt", "1"}, {"forcetapout"},
        {"weaponstats"}, {"statsall"},   {"mvadd", "1"},   {"stopCamera"},  {"team", "r"},
        {"says", "x"},  {"sa", "x"},     {"say_teamnlx", "x"}, {"vsay_buddyy", "x"},
        {"sayXXXXXXXXXXX", "x"}, {"", "x"}, {"s"},         {"refs"},        {"rconauth2"},
    };
    reload();
    host->clock = 100000;
    host->set("sk_floodburst", "1");
    host->set("sk_teamchanges", "0");
    for (const Words& words : uncovered) {
        SCOPED_TRACE(testing::Message() << "command \"" << words[0] << "\"");
        for (int n = 0; n < 5; ++n)
            ASSERT_EQ(send(5, words), kPass);
    }
    EXPECT_EQ(send(5, {"say", "x"}), kPass);  // the budget is still whole
    EXPECT_EQ(send(5, {"say", "x"}), kDrop);
}

// Each client has its own budget, and a connect starts it afresh.
TEST_F(CommandFlood, EachSlotHasItsOwnBudgetAndAConnectRefillsIt) {
    host->clock = 100000;
    for (int n = 0; n < 6; ++n)
        ASSERT_EQ(send(1, {"say", "x"}), kPass);
    EXPECT_EQ(send(1, {"say", "x"}), kDrop);
    EXPECT_EQ(send(2, {"say", "x"}), kPass);

    host->userinfo[1] = "\\name\\again\\ip\\192.0.2.7:27960";
    EXPECT_EQ(host->disconnect(1), 1);
    EXPECT_EQ(host->connect(1), 1);
    for (int n = 0; n < 6; ++n)
        ASSERT_EQ(send(1, {"say", "x"}), kPass);
    EXPECT_EQ(send(1, {"say", "x"}), kDrop);
    EXPECT_EQ(host->console, std::vector<std::string>{flood_report(1)});
}

// The settings are read at each command: what was spent under the old ones stands.
TEST_F(CommandFlood, SettingsAreReadAtEachCommand) {
    host->clock = 100000;
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(send(4, {"say", "x"}), kPass);
    host->set("sk_floodburst", "3");
    EXPECT_EQ(send(4, {"say", "x"}), kDrop);
    host->set("sk_floodburst", "0");
    EXPECT_EQ(send(4, {"say", "x"}), kPass);  // uncounted while off
    host->set("sk_floodburst", "4");
    EXPECT_EQ(send(4, {"say", "x"}), kPass);
    EXPECT_EQ(send(4, {"say", "x"}), kDrop);
    // A shorter wait applies to the time already passed.
    host->set("sk_floodwait", "100");
    host->clock = 100200;
    EXPECT_EQ(send(4, {"say", "x"}), kPass);
    EXPECT_EQ(send(4, {"say", "x"}), kPass);
    EXPECT_EQ(send(4, {"say", "x"}), kDrop);
}

}  // namespace

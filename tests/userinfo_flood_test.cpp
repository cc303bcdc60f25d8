// The user-info budget: sk_userinfoburst changes at once, one more back every
// sk_userinfowait ms. A change over it is kept from the game module, silently; the
// put-backs of GUID, address and name still run on it first.
#include <cstdint>

#include "userinfo_fixture.h"

namespace {

class UserinfoFlood : public GuardTest {
protected:
    void SetUp() override {
        GuardTest::SetUp();
        host->settings.erase("sk_userinfoburst");  // the budget at its default
        attach();
        admit(2, base);
    }
};

constexpr int kPass = QMM_RESULT_PASS;
constexpr int kDrop = QMM_RESULT_SUPERSEDE;

struct Step {
    uint32_t time;
    int result;
    int times = 1;
};

TEST_F(UserinfoFlood, BudgetRefillsOneEveryWait) {
    const struct {
        int line;
        const char* burst;
        const char* wait;
        std::vector<Step> steps;
    } rows[] = {
        // Five at once reach the game; the sixth and later do not.
        {__LINE__, "5", "1000", {{100000, kPass, 5}, {100000, kDrop, 3}}},
        // One back after each whole wait.
        {__LINE__, "5", "1000",
         {{100000, kPass, 5}, {100999, kDrop}, {101000, kPass}, {101000, kDrop},
          {103000, kPass, 2}, {103000, kDrop}, {200000, kPass, 5}, {200000, kDrop}}},
        // A clock gone back gives nothing back, and holds nothing back past one wait.
        {__LINE__, "5", "1000",
         {{100000, kPass, 5}, {3000, kDrop}, {3999, kDrop}, {4000, kPass}, {4000, kDrop}}},
        // Across the wrap of the clock.
        {__LINE__, "5", "1000",
         {{4294966296u, kPass, 5}, {4294967295u, kDrop}, {0, kPass}, {0, kDrop}}},
        // The wait is at least 1 ms and at most a minute.
        {__LINE__, "1", "0", {{100000, kPass}, {100000, kDrop}, {100001, kPass}}},
        {__LINE__, "1", "999999999", {{100000, kPass}, {159999, kDrop}, {160000, kPass}}},
        // Off at 0 and below.
        {__LINE__, "0", "1000", {{100000, kPass, 100}}},
        {__LINE__, "-5", "1000", {{100000, kPass, 100}}},
        {__LINE__, "2147483647", "1000", {{100000, kPass, 100}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        host->set("sk_userinfoburst", row.burst);
        host->set("sk_userinfowait", row.wait);
        int rate = 25000;
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " at " << step.time);
            host->clock = step.time;
            for (int n = 0; n < step.times; ++n) {
                const std::string sent = with(base, "rate", std::to_string(++rate));
                ASSERT_EQ(change(2, sent), 1);
                ASSERT_EQ(host->result(), step.result) << "change " << n;
                // Nothing is written back for a plain change, kept from the game or not:
                // the engine already holds it.
                ASSERT_EQ(host->userinfo[2], sent);
                ASSERT_TRUE(host->console.empty()) << join_lines(host->console);
            }
        }
    }
}

// A change over the budget still has its forged values put back, written to the engine
// before the game would ever see it; and it is spent like any other.
TEST_F(UserinfoFlood, PutBacksRunOnEveryChange) {
    host->clock = 100000;
    for (int n = 0; n < 5; ++n) {
        change(2, with(base, "rate", std::to_string(n)));
        ASSERT_EQ(host->result(), QMM_RESULT_PASS);
    }
    const std::string forged =
        with(with(base, "cl_guid", "FEDCBA9876543210FEDCBA9876543210"), "ip", "10.0.0.1:27960");
    change(2, forged);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    EXPECT_EQ(host->userinfo[2], put_back(forged, {{"cl_guid", guid}, {"ip", ip}}));

    // A forged change within the budget spends from it as well.
    host->clock = 101000;
    change(2, forged);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    EXPECT_EQ(host->userinfo[2], put_back(forged, {{"cl_guid", guid}, {"ip", ip}}));
    change(2, base);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    EXPECT_EQ(host->userinfo[2], base);
    EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
}

// Each slot has its own budget; a connect fills it again; the settings are read at each
// change.
TEST_F(UserinfoFlood, PerSlotRefilledAtConnectReadAtEachChange) {
    host->clock = 100000;
    for (int n = 0; n < 5; ++n)
        change(2, with(base, "rate", std::to_string(n)));
    change(2, base);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);

    place(3, with(base, "name", "other"));
    change(3, with(base, "name", "other"));
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);

    host->set("sk_userinfoburst", "6");
    change(2, base);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    change(2, base);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    host->set("sk_userinfoburst", "0");
    change(2, base);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    host->set("sk_userinfoburst", "5");

    EXPECT_EQ(host->disconnect(2), 1);
    admit(2, base);
    for (int n = 0; n < 5; ++n) {
        change(2, with(base, "rate", std::to_string(n)));
        ASSERT_EQ(host->result(), QMM_RESULT_PASS) << "change " << n;
    }
}

}  // namespace

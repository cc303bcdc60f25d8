// The name limit: with sk_namechanges at L above 0, at most L name changes pass per
// burst, a burst running on while each change comes at most 10000 ms after the last one
// let through. A name change is any name other than the first one recorded for the
// slot; a refused one gets that first name back.
#include <cstdint>

#include "userinfo_fixture.h"

namespace {

using UserinfoNameBurst = GuardTest;

// The calls of one user-info change with the defaults but for sk_namechanges.
std::vector<std::string> calls(int client, bool timed, const std::string* written) {
    std::vector<std::string> lines = {"getint sk_userinfo",
                                      "get_userinfo " + std::to_string(client) + " 1024",
                                      "getint sk_namechanges"};
    if (timed)
        lines.push_back("milliseconds");
    lines.push_back("getint sk_userinfo");
    lines.push_back("getint sk_userinfo");
    if (written)
        lines.push_back(set_userinfo_line(client, *written));
    lines.push_back(kUserinfoBudgetRead);
    return lines;
}

TEST_F(UserinfoNameBurst, FirstNameIsRecordedAsNoChange) {
    attach();
    host->set("sk_namechanges", "2");
    host->clock = 5000;
    admit(1, without(base, "name"));

    // No name yet: nothing recorded, nothing compared.
    change(1, without(base, "name"));
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    EXPECT_TRUE(TraceIs(host->trace_lines(), calls(1, false, nullptr)));
    // The first name: recorded, no change counted, the clock not asked.
    change(1, base);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    EXPECT_TRUE(TraceIs(host->trace_lines(), calls(1, false, nullptr)));
    // Every other name is measured against it.
    change(1, with(base, "name", "second"));
    EXPECT_EQ(host->result(), QMM_RESULT_PASS);
    EXPECT_TRUE(TraceIs(host->trace_lines(), calls(1, true, nullptr)));
}

TEST_F(UserinfoNameBurst, AtMostLChangesPerBurst) {
    struct Step {
        int line;
        uint32_t clock;
        std::string name;  // "=": the first name
        bool refused;
    };
    const uint32_t kWrap = 4294967295u;  // the last millisecond before the count wraps
    const struct {
        int line;
        const char* limit;
        uint32_t connected_at;
        std::string first;
        std::vector<Step> steps;
    } scenarios[] = {
        {__LINE__, "2", 50000, name, {
            {__LINE__, 50000, "=", false},        // recorded
            {__LINE__, 50000, "second", false},   // a new burst: 50000 ms after time 0
            {__LINE__, 60000, "third", false},    // exactly 10000 ms later: same burst, 2nd
            {__LINE__, 70000, "fourth", true},    // 10000 ms after that: one too many
            {__LINE__, 70001, "fourth", false},   // 10001 ms after the last let through
            {__LINE__, 70001, "=", false},        // the first name back: no change
            {__LINE__, 80001, "fifth", false},    // the burst's 2nd
            {__LINE__, 80001, "fifth", true},     // the name let through last still differs
            {__LINE__, 90001, "fifth", true},     // a refusal did not move the window
            {__LINE__, 90002, "fifth", false},
        }},
        {__LINE__, "2", kWrap - 5000, name, {
            {__LINE__, kWrap - 5000, "=", false},
            {__LINE__, kWrap - 5000, "second", false},  // long after time 0: a new burst
            {__LINE__, kWrap, "third", false},
            {__LINE__, 4998, "fourth", true},     // 4999 ms later, across the wrap
            {__LINE__, 9999, "fourth", true},     // exactly 10000 ms after the third
            {__LINE__, 10000, "fourth", false},   // 10001 ms after: a new burst
            {__LINE__, 5000, "fifth", false},     // the clock before the last change
            {__LINE__, 5001, "sixth", false},
            {__LINE__, 5002, "sixth", true},
        }},
        // Names are compared byte for byte.
        {__LINE__, "1", 5000, "Wolf", {
            {__LINE__, 5000, "=", false},
            {__LINE__, 5000, "wolf", false},
            {__LINE__, 5001, "WOLF", true},
            {__LINE__, 5002, "Wolf ", true},
            {__LINE__, 5003, "=", false},
        }},
    };
    for (const auto& scenario : scenarios) {
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_namechanges", scenario.limit);
        host->clock = scenario.connected_at;
        const std::string first = with(base, "name", scenario.first);
        admit(1, first);
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(testing::Message() << "scenario at line " << scenario.line
                                            << ", step at line " << step.line);
            host->clock = step.clock;
            const bool differs = step.name != "=";
            const std::string sent = differs ? with(base, "name", step.name) : first;
            EXPECT_EQ(change(1, sent), 1);
            if (step.refused) {
                const std::string back = put_back(sent, {{"name", scenario.first}});
                EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
                EXPECT_EQ(host->userinfo[1], back);
                EXPECT_TRUE(TraceIs(host->trace_lines(), calls(1, true, &back)));
            } else {
                EXPECT_EQ(host->result(), QMM_RESULT_PASS);
                EXPECT_EQ(host->userinfo[1], sent);
                EXPECT_TRUE(TraceIs(host->trace_lines(), calls(1, differs, nullptr)));
            }
            EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
        }
    }
}

// The burst counter has 8 signed bits: from a limit of 128 on, it wraps from 127 to
// -128 before it reaches the limit, and no change is ever refused.
TEST_F(UserinfoNameBurst, LimitsFrom128OnNeverBite) {
    const struct {
        int line;
        const char* limit;
        int refused_at;  // the first change refused; 0: none of 600
    } rows[] = {
        {__LINE__, "127", 128},
        {__LINE__, "128", 0},
        {__LINE__, "255", 0},
        {__LINE__, "100000", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_namechanges", row.limit);
        host->clock = 5000;
        admit(1, base);
        change(1, base);
        int refused_at = 0;
        for (int n = 1; n <= 600 && !refused_at; ++n) {
            ++host->clock;
            change(1, with(base, "name", "other"));
            if (host->result() == QMM_RESULT_SUPERSEDE)
                refused_at = n;
        }
        EXPECT_EQ(refused_at, row.refused_at);
    }
}

// The count is 8 signed bits: after k changes let through in one burst it holds k as an
// 8-bit signed number. A lower limit set by the operator mid-burst shows it.
TEST_F(UserinfoNameBurst, CounterKeepsEightSignedBits) {
    const struct {
        int line;
        int let_through;  // under a limit of 1000
        bool refused;     // the next change, under a limit of 5
    } rows[] = {
        {__LINE__, 127, true},   // 127
        {__LINE__, 128, false},  // -128
        {__LINE__, 255, false},  // -1
        {__LINE__, 256, false},  // 0
        {__LINE__, 260, false},  // 4
        {__LINE__, 261, true},   // 5
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_namechanges", "1000");
        host->clock = 5000;
        admit(1, base);
        change(1, base);
        const std::string other = with(base, "name", "other");
        for (int n = 1; n <= row.let_through; ++n) {
            ++host->clock;
            change(1, other);
            ASSERT_EQ(host->result(), QMM_RESULT_PASS) << "change " << n;
        }
        host->set("sk_namechanges", "5");
        ++host->clock;
        change(1, other);
        EXPECT_EQ(host->result(), row.refused ? QMM_RESULT_SUPERSEDE : QMM_RESULT_PASS);
    }
}

// However many changes are refused, the burst's count and its window stay where the
// last change let through left them.
TEST_F(UserinfoNameBurst, RefusedChangesNeitherCountNorMoveTheWindow) {
    attach();
    host->set("sk_namechanges", "1");
    host->clock = 5000;
    admit(1, base);
    change(1, base);
    const std::string other = with(base, "name", "other");
    change(1, other);
    ASSERT_EQ(host->result(), QMM_RESULT_PASS);
    // Enough to carry an 8-bit count round, were they counted.
    for (int n = 1; n <= 300; ++n) {
        host->clock = 5000 + n;
        change(1, other);
        ASSERT_EQ(host->result(), QMM_RESULT_SUPERSEDE) << "refusal " << n;
    }
    host->clock = 15000;
    change(1, other);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE) << "10000 ms after the last let through";
    host->clock = 15001;
    change(1, other);
    EXPECT_EQ(host->result(), QMM_RESULT_PASS) << "a new burst";
}

}  // namespace

// The silent burst limit on team: at most sk_teamchanges team commands let through, each
// at most 10000 ms (an unsigned 32-bit difference) after the one let through before it;
// dropped ones neither count nor move the window. The count is signed 8-bit and wraps.
#include <cstdint>

#include "command_fixture.h"

namespace {

using TeamBurst = CommandTest;

struct Step {
    uint32_t time;
    int result;
    int times = 1;  // the same command this many times at that time
};

TEST_F(TeamBurst, WindowRunsFromTheLastCommandLetThrough) {
    const struct {
        int line;
        const char* limit;
        std::vector<Step> steps;
    } rows[] = {
        // Three pass, the fourth within 10000 ms of the third does not. Exactly 10000
        // ms after the third still belongs to the burst; one more starts a new one,
        // which again lets three through.
        {__LINE__, "3",
         {{100000, kPass}, {101000, kPass}, {102000, kPass}, {103000, kDrop},
          {112000, kDrop}, {112001, kPass}, {112002, kPass}, {112003, kPass}, {112004, kDrop}}},
        // The window moves with each command let through, not from the first.
        {__LINE__, "3",
         {{100000, kPass}, {109000, kPass}, {118000, kPass}, {127000, kDrop},
          {128000, kDrop}, {128001, kPass}}},
        // However many were dropped, the next one past the window is the first of a
        // new burst.
        {__LINE__, "3",
         {{100000, kPass, 3}, {100001, kDrop, 50}, {109999, kDrop}, {110001, kPass},
          {110002, kPass, 2}, {110003, kDrop}}},
        // A last change later than now is an unsigned difference above 10000: a new
        // burst.
        {__LINE__, "3",
         {{50000, kPass}, {50001, kPass}, {50002, kPass}, {40000, kPass}, {40001, kPass},
          {40002, kPass}, {40003, kDrop}}},
        // The clock wraps between commands and the distance stays true: 9997, 10000,
        // then 10001 ms after the last one let through at 2^32 - 4998.
        {__LINE__, "3",
         {{4294962296u, kPass}, {4294962297u, kPass}, {4294962298u, kPass}, {4999, kDrop},
          {5002, kDrop}, {5003, kPass}, {5004, kPass, 2}, {5005, kDrop}}},
        // A limit of 1: one through, then nothing for 10000 ms after it.
        {__LINE__, "1",
         {{100000, kPass}, {100001, kDrop}, {110000, kDrop}, {110001, kPass}, {110002, kDrop}}},
        // Off at 0 and below.
        {__LINE__, "0", {{100000, kPass, 20}}},
        {__LINE__, "-1", {{100000, kPass, 20}}},
        {__LINE__, "-2147483648", {{100000, kPass, 20}}},
        // The count tops out at 127: a limit of 127 is reached, one of 128 or more never
        // is, since the count wraps to -128 at the 128th command let through.
        {__LINE__, "127", {{100000, kPass, 127}, {100000, kDrop}}},
        {__LINE__, "128", {{100000, kPass, 300}}},
        {__LINE__, "255", {{100000, kPass, 300}}},
        {__LINE__, "2147483647", {{100000, kPass, 300}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        reload();
        host->set("sk_teamchanges", row.limit);
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i << " at " << step.time);
            host->clock = step.time;
            for (int n = 0; n < step.times; ++n) {
                ASSERT_EQ(send(3, {"team", "r"}), step.result) << "command " << n;
                ASSERT_EQ(host->console, std::vector<std::string>{});
            }
        }
    }
}

TEST_F(TeamBurst, EachClientHasItsOwnBurst) {
    host->clock = 100000;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send(1, {"team", "r"}), kPass);
    EXPECT_EQ(send(1, {"team", "b"}), kDrop);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send(2, {"team", "b"}), kPass);
    EXPECT_EQ(send(2, {"team", "b"}), kDrop);
    EXPECT_EQ(send(0, {"team", "s"}), kPass);
    EXPECT_EQ(send(63, {"team", "s"}), kPass);
}

// The limit is read at each command: an operator's change applies to the next one,
// and counts made under the old limit stand.
TEST_F(TeamBurst, LimitIsReadAtEachCommand) {
    host->clock = 100000;
    EXPECT_EQ(send(1, {"team", "r"}), kPass);
    EXPECT_EQ(send(1, {"team", "r"}), kPass);
    host->set("sk_teamchanges", "2");
    EXPECT_EQ(send(1, {"team", "r"}), kDrop);
    host->set("sk_teamchanges", "0");
    EXPECT_EQ(send(1, {"team", "r"}), kPass);  // uncounted while off
    host->set("sk_teamchanges", "3");
    EXPECT_EQ(send(1, {"team", "r"}), kPass);
    EXPECT_EQ(send(1, {"team", "r"}), kDrop);
}

}  // namespace

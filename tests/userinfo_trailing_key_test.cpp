// A user-info that ends inside a key ("...\ip\1.2.3.4:5\cl_guid") reads differently once
// a pair is appended: that key takes the appended key as its value. Each put-back takes
// out every pair of its key as the user-info reads at that moment, so a pair that an
// earlier put-back formed goes too.
#include "userinfo_fixture.h"

namespace {

using UserinfoTrailingKey = GuardTest;

TEST_F(UserinfoTrailingKey, PutBackTakesOutPairsAnEarlierOneFormed) {
    attach();
    host->set("sk_namechanges", "1");
    host->clock = 5000;
    admit(3, "\\cl_guid\\G1\\name\\A\\ip\\1.2.3.4:5");
    change(3, "\\cl_guid\\G1\\name\\A\\ip\\1.2.3.4:5");  // records the name
    change(3, "\\cl_guid\\G1\\name\\B\\ip\\1.2.3.4:5");  // the burst's one change
    ASSERT_EQ(host->result(), QMM_RESULT_PASS);
    host->clock = 5001;

    // The name put back appends \name\A, which pairs the trailing cl_guid with "name";
    // both cl_guid pairs then go before G1 is appended (after the unpaired A).
    const struct {
        int line;
        std::string sent, written;
    } rows[] = {
        {__LINE__, "\\cl_guid\\G2\\name\\C\\ip\\1.2.3.4:5\\cl_guid",
         "\\ip\\1.2.3.4:5\\A\\cl_guid\\G1"},
        // Ending with a value, the same change puts back both pairs plainly.
        {__LINE__, "\\cl_guid\\G2\\name\\C\\ip\\1.2.3.4:5",
         "\\ip\\1.2.3.4:5\\name\\A\\cl_guid\\G1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(change(3, row.sent), 1);
        EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_EQ(host->userinfo[3], row.written);
        EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
    }
}

}  // namespace

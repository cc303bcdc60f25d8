// Info_CountKey: how many pairs a key has, read the way a lookup reads, so that a pair
// a lookup could never reach is not counted.
#include "info_capture.h"

namespace {

using InfoCountKey = InfoTest;

TEST_F(InfoCountKey, CountsThePairsALookupReads) {
    const struct {
        int line;
        const char* s;
        const char* key;
        int count;
    } rows[] = {
        {__LINE__, "", "ip", 0},
        {__LINE__, "\\", "ip", 0},
        {__LINE__, "\\name\\Bob", "ip", 0},
        {__LINE__, "\\ip\\1", "ip", 1},
        {__LINE__, "ip\\1", "ip", 1},                     // no leading backslash
        {__LINE__, "\\ip\\1\\name\\Bob\\IP\\2", "ip", 2},  // letter case ignored
        {__LINE__, "ip\\1\\ip\\2\\ip\\3", "Ip", 3},
        {__LINE__, "\\ip\\\\ip\\", "ip", 2},              // empty values are pairs
        {__LINE__, "\\a\\ip\\ip", "ip", 0},               // a value and an unfinished key
        {__LINE__, "\\ip\\1\\ip", "ip", 1},
        {__LINE__, "\\ips\\1\\i\\2", "ip", 0},            // whole keys only
        {__LINE__, "\\\\x\\\\y", "", 2},                  // the empty key
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(Info_CountKey(row.s, row.key), row.count);
    }
    EXPECT_EQ(take(), Messages{});
}

}  // namespace

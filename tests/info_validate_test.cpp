// Info_Validate: a text is refused for a double quote or a semicolon; backslashes are
// the format's own and are not looked at.
#include "info_capture.h"

namespace {

using InfoValidate = InfoTest;

TEST_F(InfoValidate, RefusesQuotesAndSemicolonsOnly) {
    const struct {
        int line;
        const char* s;
        int valid;
    } rows[] = {
        {__LINE__, "", 1},
        {__LINE__, "Bob", 1},
        {__LINE__, "\\name\\Bob\\ip\\1.2.3.4", 1},  // backslashes pass
        {__LINE__, "\\", 1},
        {__LINE__, "^1[^7ETc^1]^7Sn^3ip^7er!", 1},
        {__LINE__, "a;b", 0},
        {__LINE__, ";", 0},
        {__LINE__, "Bob;", 0},                      // at the very end
        {__LINE__, "a\"b", 0},
        {__LINE__, "\"", 0},
        {__LINE__, ";\"", 0},
        {__LINE__, "\\name\\B;ob", 0},
        {__LINE__, "'`:,", 1},                      // look-alikes pass
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_EQ(Info_Validate(row.s), row.valid);
    }
    EXPECT_EQ(take(), Messages{});
}

}  // namespace

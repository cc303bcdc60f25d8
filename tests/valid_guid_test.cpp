// Valid_Guid: exactly 32 characters, each a digit or an upper-case letter A to F.
#include <string>

#include "info_capture.h"

namespace {

using ValidGuid = InfoTest;

const std::string kGuid = "8D3F61C2B07E4A95D1C6E23F0A7B9C48";

// kGuid with the character at position at replaced by c.
std::string with(size_t at, char c) {
    std::string s = kGuid;
    s[at] = c;
    return s;
}

TEST_F(ValidGuid, AcceptsThirtyTwoUpperCaseHexDigits) {
    const struct {
        int line;
        std::string s;
        int valid;
    } rows[] = {
        {__LINE__, kGuid, 1},
        {__LINE__, "0123456789ABCDEF0123456789ABCDEF", 1},  // every character allowed
        {__LINE__, std::string(32, '0'), 1},
        {__LINE__, std::string(32, 'F'), 1},
        // Lengths around 32.
        {__LINE__, kGuid.substr(1), 0},
        {__LINE__, kGuid + "0", 0},
        {__LINE__, "", 0},
        {__LINE__, std::string(10000, 'A'), 0},
        // The neighbours of the allowed ranges, first and last position too.
        {__LINE__, with(0, 'a'), 0},
        {__LINE__, with(31, 'f'), 0},
        {__LINE__, with(15, 'G'), 0},
        {__LINE__, with(15, '@'), 0},  // just below A
        {__LINE__, with(15, '/'), 0},  // just below 0
        {__LINE__, with(15, ':'), 0},  // just above 9
        {__LINE__, with(15, ' '), 0},
        {__LINE__, with(15, '\xC1'), 0},  // bytes of 128 and above, whatever a char is
        {__LINE__, with(15, '\xFF'), 0},
        {__LINE__, "LaQ", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ", \"" << row.s << "\"");
        EXPECT_EQ(Valid_Guid(row.s.c_str()), row.valid);
    }
    EXPECT_EQ(take(), Messages{});
}

}  // namespace

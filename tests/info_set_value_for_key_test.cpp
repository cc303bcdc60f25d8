// Info_SetValueForKey: refuses three characters, removes the key's first pair and
// appends the new one at the end, within the 1023 characters an info string holds.
#include <cstring>

#include "info_capture.h"

namespace {

using InfoSetValueForKey = InfoTest;

TEST_F(InfoSetValueForKey, MovesThePairToTheEndOrRefuses) {
    const struct {
        int line;
        const char* s;
        const char* key;
        const char* value;  // null: a null value
        const char* after;
        const char* reads;  // what a lookup of key gives afterwards
        Messages messages;
    } rows[] = {
        {__LINE__, "", "name", "Bob", "\\name\\Bob", "Bob", {}},
        {__LINE__, "\\name\\Bob\\ip\\1", "name", "Eve", "\\ip\\1\\name\\Eve", "Eve", {}},
        {__LINE__, "\\name\\Bob\\ip\\1", "ip", "2", "\\name\\Bob\\ip\\2", "2", {}},
        {__LINE__, "\\name\\Bob\\ip\\1", "cl_guid", "ABC", "\\name\\Bob\\ip\\1\\cl_guid\\ABC", "ABC", {}},
        {__LINE__, "name\\Bob\\ip\\1", "name", "Eve", "\\ip\\1\\name\\Eve", "Eve", {}},
        // The key is written as given; the old pair went whatever its case.
        {__LINE__, "\\name\\Bob\\ip\\1", "NAME", "Eve", "\\ip\\1\\NAME\\Eve", "Eve", {}},
        {__LINE__, "\\name\\Bob", "name", "Bob the Great", "\\name\\Bob the Great", "Bob the Great", {}},
        {__LINE__, "\\a\\1", "", "x", "\\a\\1\\\\x", "x", {}},  // the empty key
        // Of two pairs only the first goes: the second stays ahead of the new one and
        // is the one a lookup still finds.
        {__LINE__, "\\name\\A\\ip\\1\\name\\B", "name", "C", "\\ip\\1\\name\\B\\name\\C", "B", {}},
        // An empty or null value only removes, silently.
        {__LINE__, "\\name\\Bob\\ip\\1", "name", "", "\\ip\\1", "", {}},
        {__LINE__, "\\name\\Bob\\ip\\1", "name", nullptr, "\\ip\\1", "", {}},
        {__LINE__, "\\ip\\1", "name", "", "\\ip\\1", "", {}},
        // Refused characters leave the string as it was, the key's pair included.
        {__LINE__, "\\name\\Bob", "name", "E\\ve", "\\name\\Bob", "Bob", {kNoBackslash}},
        {__LINE__, "\\name\\Bob", "na\\me", "Eve", "\\name\\Bob", "", {kNoBackslash}},
        {__LINE__, "\\name\\Bob", "name", "E;ve", "\\name\\Bob", "Bob", {kNoSemicolon}},
        {__LINE__, "\\name\\Bob", "name;", "Eve", "\\name\\Bob", "", {kNoSemicolon}},
        {__LINE__, "\\name\\Bob", "name", "\"Eve\"", "\\name\\Bob", "Bob", {kNoQuote}},
        {__LINE__, "\\name\\Bob", "\"", "Eve", "\\name\\Bob", "", {kNoQuote}},
        {__LINE__, "\\name\\Bob", "name", "\\", "\\name\\Bob", "Bob", {kNoBackslash}},
        // A null value holds none of them, so only the key is looked at.
        {__LINE__, "\\name\\Bob", "na;me", nullptr, "\\name\\Bob", "", {kNoSemicolon}},
        // One message only, and the backslash, then the semicolon, is told first
        // wherever each sits.
        {__LINE__, "\\name\\Bob", "na;me", "E\\ve", "\\name\\Bob", "", {kNoBackslash}},
        {__LINE__, "\\name\\Bob", "na\"me", "E\\ve", "\\name\\Bob", "", {kNoBackslash}},
        {__LINE__, "\\name\\Bob", "na\"me", "E;ve", "\\name\\Bob", "", {kNoSemicolon}},
        {__LINE__, "\\name\\Bob", "name", "\";\\", "\\name\\Bob", "Bob", {kNoBackslash}},
        {__LINE__, "\\name\\Bob", "name", "\";", "\\name\\Bob", "Bob", {kNoSemicolon}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::vector<char> s = buffer_of(row.s);
        Info_SetValueForKey(s.data(), row.key, row.value);
        EXPECT_STREQ(s.data(), row.after);
        EXPECT_EQ(take(), row.messages);
        EXPECT_STREQ(Info_ValueForKey(s.data(), row.key), row.reads);
    }
}

// An info string holds 1023 characters: a set that would make it one longer leaves
// the key out, its old pair gone with it.
TEST_F(InfoSetValueForKey, ResultOf1023CharactersFits1024DoesNot) {
    const struct {
        int line;
        size_t before;  // length of the other pairs
        bool present;   // whether the key already has a pair ahead of them
        size_t value;   // length of the new value
        bool fits;
    } rows[] = {
        {__LINE__, 1000, false, 17, true},   // 1000 + "\name\" + 17 = 1023
        {__LINE__, 1000, false, 18, false},  // 1024
        {__LINE__, 1000, true, 17, true},    // the old pair is out before the length test
        {__LINE__, 1000, true, 18, false},
        {__LINE__, 1017, false, 0, true},    // nothing to add
        {__LINE__, 1017, false, 1, false},   // the shortest pair is one too many
        {__LINE__, 1016, false, 1, true},
        {__LINE__, 0, false, 1017, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const std::string others = row.before ? filler(row.before) : std::string();
        std::vector<char> s = buffer_of((row.present ? "\\name\\Bob" : "") + others);
        const std::string value(row.value, 'v');
        Info_SetValueForKey(s.data(), "name", value.c_str());
        if (row.fits) {
            EXPECT_EQ(s.data(), others + (row.value ? "\\name\\" + value : ""));
            EXPECT_EQ(take(), Messages{});
        } else {
            EXPECT_EQ(s.data(), others);
            EXPECT_EQ(take(), Messages{kTooLong});
        }
        EXPECT_LE(strlen(s.data()), 1023u);
    }
}

// A pair longer than a whole info string is cut to 1023 characters first and then
// measured: on an empty string the cut pair still fits.
TEST_F(InfoSetValueForKey, OverlongPairIsCutBeforeTheLengthTest) {
    const struct {
        int line;
        const char* s;
        std::string key;
        std::string value;
        std::string after;
        Messages messages;
    } rows[] = {
        {__LINE__, "", "name", std::string(2000, 'v'), "\\name\\" + std::string(1017, 'v'), {}},
        {__LINE__, "", std::string(2000, 'k'), "v", "\\" + std::string(1022, 'k'), {}},
        {__LINE__, "\\a\\1", "name", std::string(2000, 'v'), "\\a\\1", {kTooLong}},
        {__LINE__, "\\name\\Bob", "name", std::string(2000, 'v'), "\\name\\" + std::string(1017, 'v'), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::vector<char> s = buffer_of(row.s);
        Info_SetValueForKey(s.data(), row.key.c_str(), row.value.c_str());
        EXPECT_EQ(s.data(), row.after);
        EXPECT_EQ(take(), row.messages);
    }
}

// A string already beyond 1023 characters is told about once by the set itself and
// once more by the removal it makes; no new pair fits after that.
TEST_F(InfoSetValueForKey, OversizeStringIsToldTwice) {
    const struct {
        int line;
        const char* key;
        const char* value;
        bool removed;  // whether the old pair is gone afterwards
        Messages messages;
    } rows[] = {
        {__LINE__, "name", "Eve", true, {kOversize, kOversize, kTooLong}},
        {__LINE__, "ip", "1", false, {kOversize, kOversize, kTooLong}},  // a new key
        {__LINE__, "name", "", true, {kOversize, kOversize}},
        {__LINE__, "name", nullptr, true, {kOversize, kOversize}},
        // A refused character ends the call before the removal: told once.
        {__LINE__, "name", "E;ve", false, {kOversize, kNoSemicolon}},
        {__LINE__, "na\\me", "Eve", false, {kOversize, kNoBackslash}},
        {__LINE__, "name", "\"", false, {kOversize, kNoQuote}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const std::string others = filler(1500);
        const std::string before = "\\name\\Bob" + others;
        std::vector<char> s = buffer_of(before, 0);  // exactly as long as the string
        Info_SetValueForKey(s.data(), row.key, row.value);
        EXPECT_EQ(s.data(), row.removed ? others : before);
        EXPECT_EQ(take(), row.messages);
    }
}

// The padded fixture is the size hostile clients send; the user-info guard puts a
// name back into strings like it, and a long name no longer fits.
TEST_F(InfoSetValueForKey, PutsANameBackIntoALongRealUserinfo) {
    const std::string userinfo = read_fixture("userinfo-padded.txt");
    ASSERT_EQ(userinfo.size(), 989u);
    const std::string pair = "\\name\\^1[^7ETc^1]^7Sn^3ip^7er^1Wolf^7!";
    const size_t at = userinfo.find(pair);
    ASSERT_NE(at, std::string::npos);
    const std::string without = userinfo.substr(0, at) + userinfo.substr(at + pair.size());

    const struct {
        int line;
        std::string value;
        std::string after;
        Messages messages;
    } rows[] = {
        {__LINE__, "Spammer", without + "\\name\\Spammer", {}},
        {__LINE__, std::string(1023 - without.size() - 6, 'n'),
         without + "\\name\\" + std::string(1023 - without.size() - 6, 'n'), {}},
        {__LINE__, std::string(1024 - without.size() - 6, 'n'), without, {kTooLong}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::vector<char> s = buffer_of(userinfo);
        Info_SetValueForKey(s.data(), "name", row.value.c_str());
        EXPECT_EQ(s.data(), row.after);
        EXPECT_EQ(take(), row.messages);
    }
}

}  // namespace

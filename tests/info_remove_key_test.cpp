// Info_RemoveKey: takes the first matching pair out of an info string in place and
// leaves everything else, the next pair's backslash included, where it was.
#include <cstring>

#include "info_capture.h"

namespace {

using InfoRemoveKey = InfoTest;

TEST_F(InfoRemoveKey, TakesOutTheFirstMatchingPair) {
    const struct {
        int line;
        const char* s;
        const char* key;
        const char* after;
    } rows[] = {
        {__LINE__, "\\name\\Bob\\ip\\1", "name", "\\ip\\1"},
        {__LINE__, "\\a\\1\\b\\2\\c\\3", "b", "\\a\\1\\c\\3"},
        {__LINE__, "\\name\\Bob\\ip\\1", "ip", "\\name\\Bob"},  // cut at the last pair's backslash
        {__LINE__, "name\\Bob\\ip\\1", "name", "\\ip\\1"},      // the next pair keeps its backslash
        {__LINE__, "name\\Bob", "name", ""},
        {__LINE__, "\\name\\Bob", "name", ""},
        {__LINE__, "\\NAME\\Bob\\ip\\1", "name", "\\ip\\1"},   // letter case ignored
        {__LINE__, "\\name\\Bob\\ip\\1", "IP", "\\name\\Bob"},
        {__LINE__, "\\name\\A\\ip\\1\\name\\B", "name", "\\ip\\1\\name\\B"},  // first only
        {__LINE__, "\\a\\\\b\\2", "a", "\\b\\2"},               // a pair with an empty value
        {__LINE__, "\\b\\2\\a\\", "a", "\\b\\2"},
        {__LINE__, "\\\\x\\name\\Bob", "", "\\name\\Bob"},      // the empty key
        {__LINE__, "\\name\\Bob\\\\x", "", "\\name\\Bob"},
        // Nothing to remove: the string stays as it was.
        {__LINE__, "\\name\\Bob\\ip\\1", "cl_guid", "\\name\\Bob\\ip\\1"},
        {__LINE__, "\\name\\Bob\\ip\\1", "nam", "\\name\\Bob\\ip\\1"},   // whole keys only
        {__LINE__, "\\name\\Bob\\ip\\1", "names", "\\name\\Bob\\ip\\1"},
        {__LINE__, "\\a\\name\\b\\2", "name", "\\a\\name\\b\\2"},       // a value is no key
        {__LINE__, "\\name\\Bob\\ip", "ip", "\\name\\Bob\\ip"},         // unfinished key
        {__LINE__, "\\a\\1\\", "", "\\a\\1\\"},                           // not even an empty one
        {__LINE__, "", "name", ""},
        {__LINE__, "\\", "name", "\\"},
        {__LINE__, "\\", "", "\\"},
        // A key holding a backslash is refused at once, silently.
        {__LINE__, "\\name\\Bob\\ip\\1", "name\\Bob", "\\name\\Bob\\ip\\1"},
        {__LINE__, "\\\\x", "\\", "\\\\x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::vector<char> s = buffer_of(row.s);
        Info_RemoveKey(s.data(), row.key);
        EXPECT_STREQ(s.data(), row.after);
    }
    EXPECT_EQ(take(), Messages{});
}

TEST_F(InfoRemoveKey, OversizeAbove1023CharactersAndTheRemovalGoesOn) {
    const struct {
        int line;
        size_t length;
        Messages messages;
    } rows[] = {
        {__LINE__, 1023, {}},  // the most an edited string holds
        {__LINE__, 1024, {kOversize}},
        {__LINE__, 8192, {kOversize}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const std::string body = filler(row.length - 9);
        std::vector<char> s = buffer_of("\\name\\Bob" + body, 0);
        ASSERT_EQ(strlen(s.data()), row.length);
        Info_RemoveKey(s.data(), "name");
        EXPECT_EQ(s.data(), body);
        EXPECT_EQ(take(), row.messages);
    }
}

// The message comes before the key is looked at: a refused key is no reason to stay
// silent about the string.
TEST_F(InfoRemoveKey, OversizeIsToldEvenForARefusedKey) {
    const std::string s = filler(1500);
    std::vector<char> buffer = buffer_of(s, 0);
    Info_RemoveKey(buffer.data(), "pad\\x");
    EXPECT_EQ(buffer.data(), s);
    EXPECT_EQ(take(), Messages{kOversize});
}

}  // namespace

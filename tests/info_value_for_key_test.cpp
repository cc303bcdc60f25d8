// Info_ValueForKey: how a key is found in an info string, what comes back when it is
// not, and the two result buffers the results live in.
#include "info_capture.h"

namespace {

using InfoValueForKey = InfoTest;

// The shared constant empty text, as a lookup that stops at its null checks returns it.
const char* constant_empty() {
    return Info_ValueForKey(nullptr, "name");
}

TEST_F(InfoValueForKey, FindsTheFirstPairWhoseKeyMatches) {
    const struct {
        int line;
        const char* s;
        const char* key;
        const char* value;
    } rows[] = {
        {__LINE__, "\\name\\Bob\\ip\\1.2.3.4", "name", "Bob"},
        {__LINE__, "\\name\\Bob\\ip\\1.2.3.4", "ip", "1.2.3.4"},  // the last pair
        {__LINE__, "name\\Bob\\ip\\1.2.3.4", "name", "Bob"},      // no leading backslash
        {__LINE__, "name\\Bob\\ip\\1.2.3.4", "ip", "1.2.3.4"},
        {__LINE__, "\\name\\Bob", "NAME", "Bob"},                 // letter case ignored,
        {__LINE__, "\\NaMe\\Bob", "name", "Bob"},                 // on either side
        {__LINE__, "\\name\\Bob\\name\\Eve", "name", "Bob"},      // first of two
        {__LINE__, "\\a\\name\\name\\Bob", "name", "Bob"},        // a value is no key
        {__LINE__, "\\name\\Bob the Great\\ip\\1", "name", "Bob the Great"},
        {__LINE__, "\\\\x\\name\\Bob", "", "x"},                  // an empty key is a key
        {__LINE__, "\\name\\Bob\\\\x", "", "x"},
        {__LINE__, "\\\\name\\Bob", "", "name"},                  // "\\" at the start: empty key
        {__LINE__, "\\ip\\\\name\\Bob", "name", "Bob"},           // after an empty value
        // Whole keys only: neither a longer nor a shorter key matches.
        {__LINE__, "\\names\\Bob", "name", ""},
        {__LINE__, "\\nam\\Bob", "name", ""},
        {__LINE__, "\\name\\Bob", "nam", ""},
        {__LINE__, "\\name\\Bob", "names", ""},
        // Missing keys, empty strings, unfinished keys.
        {__LINE__, "", "name", ""},
        {__LINE__, "\\", "name", ""},
        {__LINE__, "\\", "", ""},              // a lone backslash holds not even an empty key
        {__LINE__, "", "", ""},
        {__LINE__, "\\name\\Bob", "ip", ""},
        {__LINE__, "\\name\\Bob\\ip", "ip", ""},  // a final key without a backslash
        {__LINE__, "\\name", "name", ""},
        {__LINE__, "name", "name", ""},
        {__LINE__, "\\name\\Bob\\ip\\", "ip", ""},  // a final key with an empty value
        {__LINE__, "\\a\\b\\c", "b", ""},           // b is a value, c is unfinished
        {__LINE__, "\\a\\b\\c", "c", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        EXPECT_STREQ(Info_ValueForKey(row.s, row.key), row.value);
    }
    EXPECT_EQ(take(), Messages{});
}

// Realistic user-info as clients send it; the keys the guards read.
TEST_F(InfoValueForKey, ReadsRealUserinfo) {
    const struct {
        int line;
        const char* file;
        const char* key;
        const char* value;
    } rows[] = {
        {__LINE__, "userinfo-et260b.txt", "cl_guid", "8D3F61C2B07E4A95D1C6E23F0A7B9C48"},
        {__LINE__, "userinfo-et260b.txt", "name", "^1[^7ETc^1]^7Sn^3ip^7er^1Wolf^7!"},
        {__LINE__, "userinfo-et260b.txt", "ip", "198.51.100.213:27960"},
        {__LINE__, "userinfo-et260b.txt", "cg_etVersion", "Enemy Territory, ET 2.60b"},
        {__LINE__, "userinfo-etlegacy.txt", "cl_guid", "5E0A9D7C31B84F26A1D3C09E7B6F4812"},
        {__LINE__, "userinfo-etlegacy.txt", "IP", "203.0.113.77:27960"},
        {__LINE__, "userinfo-padded.txt", "name", "^1[^7ETc^1]^7Sn^3ip^7er^1Wolf^7!"},
        {__LINE__, "userinfo-padded.txt", "ip", "198.51.100.213:27960"},
        {__LINE__, "userinfo-padded.txt", "cg_pad27", "xxxxxxxxxxxxxxx"},
        {__LINE__, "userinfo-padded.txt", "cg_pad", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ", " << row.file);
        const std::string userinfo = read_fixture(row.file);
        EXPECT_STREQ(Info_ValueForKey(userinfo.c_str(), row.key), row.value);
    }
    EXPECT_EQ(take(), Messages{});
}

// Callers test only the first character, but which text comes back shows whether a
// pair was read: a pair with an empty value comes in a result buffer, everything that
// finds no pair gives the shared constant.
TEST_F(InfoValueForKey, EmptyValueComesInAResultBufferNoPairAsTheConstant) {
    const struct {
        int line;
        const char* s;
        const char* key;
        bool constant;
    } rows[] = {
        {__LINE__, "\\ip\\", "ip", false},
        {__LINE__, "\\ip\\\\name\\Bob", "ip", false},
        {__LINE__, "\\\\", "", false},        // empty key, empty value
        {__LINE__, "\\name\\Bob", "ip", true},
        {__LINE__, "\\name\\Bob\\ip", "ip", true},
        {__LINE__, "", "ip", true},
        {__LINE__, "\\", "ip", true},
    };
    const char* empty = constant_empty();
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const char* got = Info_ValueForKey(row.s, row.key);
        EXPECT_STREQ(got, "");
        EXPECT_EQ(got == empty, row.constant);
    }
    EXPECT_STREQ(empty, "");  // never written through
}

TEST_F(InfoValueForKey, NullArgumentsGiveTheConstantAndDoNotTakeATurn) {
    const struct {
        int line;
        const char* s;
        const char* key;
    } rows[] = {
        {__LINE__, nullptr, "name"},
        {__LINE__, "\\name\\Bob", nullptr},
        {__LINE__, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const char* first = Info_ValueForKey("\\name\\Bob", "name");
        const char* got = Info_ValueForKey(row.s, row.key);
        const char* second = Info_ValueForKey("\\name\\Eve", "name");
        EXPECT_STREQ(got, "");
        EXPECT_EQ(got, constant_empty());
        // Had the null lookup taken a turn, second would land on first's buffer.
        EXPECT_NE(second, first);
        EXPECT_STREQ(first, "Bob");
        EXPECT_STREQ(second, "Eve");
    }
    EXPECT_EQ(take(), Messages{});
}

TEST_F(InfoValueForKey, ResultSurvivesTheNextLookupNotTheOneAfter) {
    const char* s = "\\name\\Bob\\ip\\1.2.3.4\\cl_guid\\ABC";
    const char* name = Info_ValueForKey(s, "name");
    const char* ip = Info_ValueForKey(s, "ip");
    EXPECT_STREQ(name, "Bob");
    EXPECT_STREQ(ip, "1.2.3.4");
    EXPECT_NE(name, ip);

    const char* guid = Info_ValueForKey(s, "cl_guid");
    EXPECT_EQ(guid, name);  // the third lookup takes the first one's buffer
    EXPECT_STREQ(guid, "ABC");
    EXPECT_STREQ(ip, "1.2.3.4");
}

// Every lookup past the null checks takes its turn, found or not, so the buffer that
// the lookup after a miss writes is the one before the miss.
TEST_F(InfoValueForKey, EveryLookupPastTheNullChecksTakesATurn) {
    const struct {
        int line;
        const char* s;
        const char* key;
    } rows[] = {
        {__LINE__, "\\name\\Bob", "ip"},      // a missing key
        {__LINE__, "", "ip"},                 // an empty string
        {__LINE__, "\\name\\Bob\\ip", "ip"},  // an unfinished key
        {__LINE__, "\\ip\\", "ip"},           // an empty value
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const char* before = Info_ValueForKey("\\name\\Bob", "name");
        Info_ValueForKey(row.s, row.key);
        EXPECT_STREQ(before, "Bob");  // the next lookup leaves it intact
        const char* after = Info_ValueForKey("\\name\\Eve", "name");
        EXPECT_EQ(after, before);
        EXPECT_STREQ(after, "Eve");
    }
}

TEST_F(InfoValueForKey, OversizeAbove8191Characters) {
    const struct {
        int line;
        size_t length;
        Messages messages;
    } rows[] = {
        {__LINE__, 1023, {}},
        {__LINE__, 8191, {}},  // the most a lookup takes without complaint
        {__LINE__, 8192, {kOversize}},
        {__LINE__, 20000, {kOversize}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        // The sought pair comes last, so the lookup carries on past the message.
        const std::string tail = "\\name\\Bob";
        const std::string s = filler(row.length - tail.size()) + tail;
        ASSERT_EQ(s.size(), row.length);
        EXPECT_STREQ(Info_ValueForKey(s.c_str(), "name"), "Bob");
        EXPECT_EQ(take(), row.messages);
    }
}

TEST_F(InfoValueForKey, WithoutAPrintFunctionMessagesAreDropped) {
    Info_SetPrint(nullptr);
    const std::string s = filler(9000) + "\\name\\Bob";
    EXPECT_STREQ(Info_ValueForKey(s.c_str(), "name"), "Bob");
    EXPECT_EQ(take(), Messages{});
}

}  // namespace

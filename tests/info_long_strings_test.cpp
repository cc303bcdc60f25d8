// Strings, keys and values longer than any working buffer: after the oversize message
// the functions go on, and nothing is read or written past a buffer. Keys are compared
// in place and whole; a value longer than a result buffer comes back cut to 8191
// characters; removal and set work on the caller's string in place. Every string here
// sits in a heap buffer of exactly its size, so AddressSanitizer sees a step too far.
#include <cstring>

#include "info_capture.h"

namespace {

using InfoLongStrings = InfoTest;

const std::string K(9000, 'K');           // a key longer than the lookup's 8191
const std::string V(9000, 'v');           // a value longer than a result buffer
const std::string k(2000, 'k');           // a key longer than the removal's 1023
const std::string v(2000, 'w');
const std::string K2 = K.substr(0, 8191) + std::string(809, 'J');  // K's first 8191, then not

TEST_F(InfoLongStrings, LookupComparesWholeKeysAndCutsValues) {
    const struct {
        int line;
        std::string s;
        std::string key;
        std::string value;
        Messages messages;
    } rows[] = {
        {__LINE__, "\\name\\" + V, "name", V.substr(0, 8191), {kOversize}},
        {__LINE__, "\\name\\" + V.substr(0, 8191), "name", V.substr(0, 8191), {kOversize}},
        {__LINE__, "\\name\\" + V + "\\ip\\1", "ip", "1", {kOversize}},  // walked past
        {__LINE__, "\\" + K + "\\x\\name\\Bob", K, "x", {kOversize}},
        {__LINE__, "\\" + K + "\\x\\name\\Bob", "name", "Bob", {kOversize}},
        {__LINE__, "\\" + K + "\\x", K2, "", {kOversize}},  // equal as far as 8191 reaches
        {__LINE__, "\\" + K2 + "\\x\\" + K + "\\y", K, "y", {kOversize}},
        {__LINE__, "\\" + K + "\\x", K.substr(0, 8191), "", {kOversize}},
        {__LINE__, "\\name\\Bob\\" + K, K, "", {kOversize}},  // a long unfinished key
        {__LINE__, "\\name\\" + V + "\\" + K, K, "", {kOversize}},
        {__LINE__, "\\name\\Bob\\" + K, "name", "Bob", {kOversize}},
        {__LINE__, "\\name\\Bob", K, "", {}},  // a long key sought in a short string
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const std::vector<char> s = buffer_of(row.s, 0);
        const char* got = Info_ValueForKey(s.data(), row.key.c_str());
        EXPECT_EQ(got, row.value);
        EXPECT_EQ(take(), row.messages);
    }
}

// Both result buffers hold a full 8191 characters at the same time.
TEST_F(InfoLongStrings, BothResultBuffersHoldFullValues) {
    const std::string a(8191, 'a');
    const std::string b(8191, 'b');
    const std::vector<char> sa = buffer_of("\\name\\" + a, 0);
    const std::vector<char> sb = buffer_of("\\name\\" + b, 0);
    const char* first = Info_ValueForKey(sa.data(), "name");
    const char* second = Info_ValueForKey(sb.data(), "name");
    EXPECT_EQ(std::string(first), a);
    EXPECT_EQ(std::string(second), b);
}

TEST_F(InfoLongStrings, RemovalWorksInPlace) {
    const struct {
        int line;
        std::string s;
        std::string key;
        std::string after;
    } rows[] = {
        {__LINE__, "\\" + k + "\\" + v + "\\name\\Bob", k, "\\name\\Bob"},
        {__LINE__, "\\" + k + "\\" + v + "\\name\\Bob", "name", "\\" + k + "\\" + v},
        {__LINE__, "\\name\\Bob\\" + k + "\\" + v, k, "\\name\\Bob"},
        {__LINE__, "\\" + k + "\\" + v, k.substr(0, 1023), "\\" + k + "\\" + v},  // whole keys
        {__LINE__, "\\name\\Bob\\" + k, k, "\\name\\Bob\\" + k},  // a long unfinished key
        {__LINE__, "\\" + K + "\\" + V, K, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::vector<char> s = buffer_of(row.s, 0);
        Info_RemoveKey(s.data(), row.key.c_str());
        EXPECT_EQ(s.data(), row.after);
        EXPECT_EQ(take(), Messages{kOversize});
    }
}

TEST_F(InfoLongStrings, SetRemovesInPlaceAndAddsNothing) {
    const struct {
        int line;
        std::string s;
        std::string key;
        std::string value;
        std::string after;
        Messages messages;
    } rows[] = {
        {__LINE__, "\\" + k + "\\" + v + "\\name\\Bob", "name", "Eve", "\\" + k + "\\" + v,
         {kOversize, kOversize, kTooLong}},
        {__LINE__, "\\big\\" + v + "\\name\\Bob", "big", "x", "\\name\\Bob\\big\\x",
         {kOversize, kOversize}},  // what is left is short: the new pair fits
        {__LINE__, "\\" + k + "\\" + v + "\\name\\Bob", k, "x", "\\name\\Bob",
         {kOversize, kOversize, kTooLong}},  // the long key's pair, even cut, does not
        {__LINE__, "\\" + k + "\\" + v, k, v, "\\" + k.substr(0, 1022),
         {kOversize, kOversize}},  // removed to nothing, then the pair cut to 1023
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        std::vector<char> s = buffer_of(row.s, 0);
        Info_SetValueForKey(s.data(), row.key.c_str(), row.value.c_str());
        EXPECT_EQ(s.data(), row.after);
        EXPECT_EQ(take(), row.messages);
    }
}

}  // namespace

// Info_FindKeys: several keys of one string in one walk, each found as its own lookup
// and count would find it, and whether the string ends with a value, which is what
// tells a caller that appending a pair leaves the rest reading as before.
#include "info_capture.h"

namespace {

using InfoFindKeys = InfoTest;

struct Expected {
    std::string value;
    int count;
};

TEST_F(InfoFindKeys, FindsWhatEachLookupAndCountFinds) {
    const struct {
        int line;
        const char* s;
        std::vector<Expected> found;  // for cl_guid, ip and name
        int ends_with_value;
    } rows[] = {
        {__LINE__, "", {{"", 0}, {"", 0}, {"", 0}}, 0},  // empty: no value ends it
        {__LINE__, "\\cl_guid\\G\\ip\\1.2.3.4:5\\name\\Bob", {{"G", 1}, {"1.2.3.4:5", 1}, {"Bob", 1}}, 1},
        // No leading backslash; keys in any letter case.
        {__LINE__, "NAME\\Bob\\Ip\\1\\CL_GUID\\G", {{"G", 1}, {"1", 1}, {"Bob", 1}}, 1},
        // Duplicates: the first value, every pair counted.
        {__LINE__, "\\ip\\1\\name\\a\\ip\\2\\IP\\3", {{"", 0}, {"1", 3}, {"a", 1}}, 1},
        // An empty value is a pair, found as the empty text.
        {__LINE__, "\\ip\\\\name\\x", {{"", 0}, {"", 1}, {"x", 1}}, 1},
        {__LINE__, "\\name\\x\\ip\\", {{"", 0}, {"", 1}, {"x", 1}}, 1},
        // A final key with no backslash after it forms no pair.
        {__LINE__, "\\name\\x\\ip", {{"", 0}, {"", 0}, {"x", 1}}, 0},
        {__LINE__, "\\ip\\1\\cl_guid", {{"", 0}, {"1", 1}, {"", 0}}, 0},
        // Whole keys only, and a key's text as a value is a value.
        {__LINE__, "\\ips\\1\\i\\2\\nam\\3\\x\\ip", {{"", 0}, {"", 0}, {"", 0}}, 1},
        {__LINE__, "\\a\\name\\b\\cl_guid", {{"", 0}, {"", 0}, {"", 0}}, 1},
        {__LINE__, "\\", {{"", 0}, {"", 0}, {"", 0}}, 0},
    };
    const char* const keys[] = {"cl_guid", "ip", "name"};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        info_found_t found[3];
        EXPECT_EQ(Info_FindKeys(row.s, keys, 3, found), row.ends_with_value);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(keys[k]);
            EXPECT_EQ(std::string(found[k].value, found[k].length), row.found[k].value);
            EXPECT_EQ(found[k].count, row.found[k].count);
            // The promise itself: what the lookup and the count of this key give.
            EXPECT_EQ(std::string(found[k].value, found[k].length),
                      Info_ValueForKey(row.s, keys[k]));
            EXPECT_EQ(found[k].count, Info_CountKey(row.s, keys[k]));
        }
    }
    EXPECT_EQ(take(), Messages{});
}

// A value is found in place, not copied: it points into the string and stops at the
// backslash after it.
TEST_F(InfoFindKeys, ValuesPointIntoTheString) {
    const std::string s = "\\name\\Bob\\ip\\1.2.3.4:5";
    const char* const keys[] = {"ip", "name"};
    info_found_t found[2];
    Info_FindKeys(s.c_str(), keys, 2, found);
    EXPECT_EQ(found[0].value, s.c_str() + s.find("1.2.3.4"));
    EXPECT_EQ(found[1].value, s.c_str() + s.find("Bob"));
    EXPECT_EQ(found[1].length, 3u);
}

// Past 8191 characters the string is oversize: the lookup's message once for each key,
// as that many lookups print it, and the walk still goes to the true end.
TEST_F(InfoFindKeys, OversizeSaysSoOncePerKeyAndReadsOn) {
    const std::string s = "\\pad\\" + std::string(8200, 'x') + "\\ip\\1.2.3.4";
    const char* const keys[] = {"cl_guid", "ip"};
    info_found_t found[2];
    EXPECT_EQ(Info_FindKeys(s.c_str(), keys, 2, found), 1);
    EXPECT_EQ(std::string(found[1].value, found[1].length), "1.2.3.4");
    EXPECT_EQ(found[0].count, 0);
    EXPECT_EQ(take(), (Messages{kOversize, kOversize}));
}

// The keys beyond the most one call looks up are reported as not found, never read.
TEST_F(InfoFindKeys, KeysBeyondTheMostAreNotFound) {
    const char* const keys[INFO_FIND_MAX + 1] = {"a", "b", "c", "d", "e"};
    static_assert(INFO_FIND_MAX == 4, "the table above holds one key more than the most");
    info_found_t found[INFO_FIND_MAX + 1];
    Info_FindKeys("\\a\\1\\b\\2\\c\\3\\d\\4\\e\\5", keys, INFO_FIND_MAX + 1, found);
    EXPECT_EQ(std::string(found[INFO_FIND_MAX - 1].value, found[INFO_FIND_MAX - 1].length), "4");
    EXPECT_EQ(found[INFO_FIND_MAX].count, 0);
    EXPECT_EQ(found[INFO_FIND_MAX].length, 0u);
}

}  // namespace

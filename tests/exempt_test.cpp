// The exemption list on its own: which client addresses a list text covers, and which
// entries it ignores and names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "address.h"
#include "exempt.h"

namespace {

// What the parser reported, one line per entry, as the plugin words it.
std::vector<std::string>* g_reports = nullptr;

void collect(const char* entry, size_t n, int the_rest) {
    g_reports->push_back(std::string(entry, n) + (the_rest ? " (and the rest)" : ""));
}

struct Parsed {
    exempt_list_t list;
    std::vector<std::string> reports;
};

Parsed parse(const std::string& text) {
    Parsed parsed;
    memset(&parsed.list, 0xa5, sizeof parsed.list);  // nothing of it may be left as it was
    g_reports = &parsed.reports;
    Exempt_Parse(text.c_str(), &parsed.list, collect);
    g_reports = nullptr;
    return parsed;
}

// Whether the list covers a client's ip value, read as the connect guard reads it.
bool covers(const exempt_list_t& list, const std::string& ip) {
    address_t address;
    Address_Read(ip.data(), ip.size(), &address);
    return Exempt_Covers(&list, &address.key, ip.data() + address.start, address.length);
}

TEST(ExemptList, CoversTheAddressesOfEachEntryForm) {
    const struct {
        int line;
        std::string list;
        std::string ip;  // a client's ip value, port and all
        bool covered;
    } rows[] = {
        // One IPv4 address, whatever the port; its neighbours are not in it.
        {__LINE__, "198.51.100.20", "198.51.100.20:27960", true},
        {__LINE__, "198.51.100.20", "198.51.100.20", true},
        {__LINE__, "198.51.100.20", "198.51.100.21:27960", false},
        {__LINE__, "198.51.100.20", "198.51.100.2:27960", false},
        {__LINE__, "198.51.100.2", "198.51.100.20:27960", false},
        // IPv4 ranges, their ends and the addresses just past them.
        {__LINE__, "203.0.113.0/24", "203.0.113.0:1", true},
        {__LINE__, "203.0.113.0/24", "203.0.113.255:1", true},
        {__LINE__, "203.0.113.0/24", "203.0.114.0:1", false},
        {__LINE__, "203.0.113.0/24", "203.0.112.255:1", false},
        {__LINE__, "10.0.0.0/8", "10.255.255.255:1", true},
        {__LINE__, "10.0.0.0/8", "11.0.0.0:1", false},
        {__LINE__, "203.0.113.128/25", "203.0.113.127:1", false},
        {__LINE__, "203.0.113.128/25", "203.0.113.128:1", true},
        // The prefix lengths at both ends: every IPv4 address, and one.
        {__LINE__, "0.0.0.0/0", "255.255.255.255:1", true},
        {__LINE__, "0.0.0.0/0", "0.0.0.0:1", true},
        {__LINE__, "203.0.113.7/32", "203.0.113.7:1", true},
        {__LINE__, "203.0.113.7/32", "203.0.113.6:1", false},
        // Host bits past the prefix are ignored.
        {__LINE__, "10.1.2.3/8", "10.200.0.1:1", true},
        {__LINE__, "255.255.255.255/0", "1.2.3.4:1", true},
        {__LINE__, "203.0.113.77/24", "203.0.113.1:1", true},
        // An IPv4 range covers a dual-stack socket's client of its addresses, in any
        // spelling, and an IPv6 entry inside ::ffff:0:0/96 is that IPv4 range, plain
        // clients included.
        {__LINE__, "203.0.113.0/24", "[::ffff:203.0.113.9]:27960", true},
        {__LINE__, "203.0.113.0/24", "::ffff:cb00:7109", true},
        {__LINE__, "203.0.113.0/24", "[::ffff:203.0.114.9]:27960", false},
        {__LINE__, "::ffff:203.0.113.0/120", "203.0.113.9:27960", true},
        {__LINE__, "::ffff:203.0.113.9", "203.0.113.9:27960", true},
        {__LINE__, "::ffff:203.0.113.9", "[::ffff:203.0.113.9]:1", true},
        {__LINE__, "::ffff:0:0/96", "1.2.3.4:1", true},
        // No IPv4 range covers an IPv6 client, nor an IPv6 range an IPv4 one, however
        // wide: ::/0 is every IPv6 address, not every client.
        {__LINE__, "0.0.0.0/0", "[2001:db8::1]:1", false},
        {__LINE__, "::/0", "203.0.113.9:1", false},
        {__LINE__, "::/0", "[::ffff:203.0.113.9]:1", false},
        {__LINE__, "::/0", "[2001:db8::1]:1", true},
        {__LINE__, "::/0", "[::1]:1", true},
        // IPv6: a /48 and clients inside and just outside it.
        {__LINE__, "2001:db8:42::/48", "[2001:db8:42:1::5]:27960", true},
        {__LINE__, "2001:db8:42::/48", "[2001:db8:42:ffff:ffff:ffff:ffff:ffff]:1", true},
        {__LINE__, "2001:db8:42::/48", "[2001:db8:43::1]:27960", false},
        {__LINE__, "2001:db8:42::/48", "[2001:db8:41:ffff::1]:27960", false},
        {__LINE__, "2001:db8:42::/48", "2001:db8:42:7::1", true},  // Quake3e's form
        {__LINE__, "2001:db8:42::/48", "[fe80::1%eth0]:1", false},
        // Narrower than a /64, down to one address; any spelling inet_pton reads.
        {__LINE__, "2001:db8:1:2::/96", "[2001:db8:1:2::5:6]:1", true},
        {__LINE__, "2001:db8:1:2::/96", "[2001:db8:1:2:0:1::6]:1", false},
        {__LINE__, "2001:db8:1:2::5", "[2001:db8:1:2::5]:1", true},
        {__LINE__, "2001:db8:1:2::5/128", "[2001:db8:1:2::6]:1", false},
        {__LINE__, "2001:0DB8:0001:0002:0:0:0:5", "[2001:db8:1:2::5]:1", true},
        {__LINE__, "2001:db8:1:2::5", "[2001:DB8:1:2:0:0:0:5]:1", true},
        {__LINE__, "2001:db8:1:2::ff/120", "[2001:db8:1:2::1]:1", true},  // host bits
        {__LINE__, "fe80::1", "[fe80::1%eth0]:27960", true},  // a zone is the server's
        // Text that is no address lies in no range.
        {__LINE__, "0.0.0.0/0", "localhost2", false},
        {__LINE__, "0.0.0.0/0", "[203.0.113.7]:1", false},
        {__LINE__, "0.0.0.0/0", "203.0.113.07:1", false},
        {__LINE__, "0.0.0.0/0", "203.0.113:1", false},
        {__LINE__, "0.0.0.0/0 ::/0", "", false},
        // Separators: spaces, commas, tabs, runs of them, at either end.
        {__LINE__, "192.0.2.1 198.51.100.20", "198.51.100.20:1", true},
        {__LINE__, "192.0.2.1,198.51.100.20", "198.51.100.20:1", true},
        {__LINE__, "192.0.2.1, 198.51.100.20", "198.51.100.20:1", true},
        {__LINE__, " ,,\t192.0.2.1 ,\t, 198.51.100.20 , ", "198.51.100.20:1", true},
        {__LINE__, "192.0.2.1 198.51.100.20", "192.0.2.1:1", true},
        {__LINE__, "192.0.2.1 198.51.100.20", "192.0.2.2:1", false},
        // A bad entry takes nothing with it.
        {__LINE__, "10.0.0.0/33 198.51.100.20 hello", "198.51.100.20:1", true},
        {__LINE__, "10.0.0.0/33", "10.0.0.1:1", false},
        // The empty list covers nothing.
        {__LINE__, "", "198.51.100.20:1", false},
        {__LINE__, " , ", "[2001:db8::1]:1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": \"" << row.list
                                        << "\" for " << row.ip);
        const Parsed parsed = parse(row.list);
        EXPECT_EQ(covers(parsed.list, row.ip), row.covered);
    }
}

TEST(ExemptList, IgnoresAndNamesEachBadEntry) {
    const std::string longest_ipv6 = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255/128";
    const std::string too_long = "0000:" + longest_ipv6;
    const struct {
        int line;
        std::string list;
        std::vector<std::string> reports;
        int kept;  // ranges in the list
    } rows[] = {
        {__LINE__, "10.0.0.0/33", {"10.0.0.0/33"}, 0},
        {__LINE__, "300.1.2.3", {"300.1.2.3"}, 0},
        {__LINE__, "fe80::/129", {"fe80::/129"}, 0},
        {__LINE__, "hello", {"hello"}, 0},
        {__LINE__, "10.0.0.0/", {"10.0.0.0/"}, 0},
        {__LINE__, "::/", {"::/"}, 0},
        // Each named once, in order, the good ones between kept.
        {__LINE__, "hello 10.0.0.0/8, 10.0.0.0/33,2001:db8::/32 fe80::/129",
         {"hello", "10.0.0.0/33", "fe80::/129"}, 2},
        {__LINE__, "hello hello", {"hello", "hello"}, 0},
        // Forms inet_pton does not read, and what only clients carry.
        {__LINE__, "10.0.0", {"10.0.0"}, 0},
        {__LINE__, "10.0.0.1.2", {"10.0.0.1.2"}, 0},
        {__LINE__, "010.0.0.1", {"010.0.0.1"}, 0},
        {__LINE__, "10.0.0.1:27960", {"10.0.0.1:27960"}, 0},
        {__LINE__, "0x0a.0.0.1", {"0x0a.0.0.1"}, 0},
        {__LINE__, "1::2::3", {"1::2::3"}, 0},
        {__LINE__, "fe80::1%eth0", {"fe80::1%eth0"}, 0},
        {__LINE__, "[2001:db8::1]", {"[2001:db8::1]"}, 0},
        {__LINE__, "[2001:db8::1]:27960", {"[2001:db8::1]:27960"}, 0},
        {__LINE__, "2001:db8::1:27960", {"2001:db8::1:27960"}, 0},  // a port, no brackets
        {__LINE__, "localhost", {"localhost"}, 0},
        // Prefix lengths: digits only, one to three of them, at most the width.
        {__LINE__, "10.0.0.0/+8", {"10.0.0.0/+8"}, 0},
        {__LINE__, "10.0.0.0/-0", {"10.0.0.0/-0"}, 0},
        {__LINE__, "10.0.0.0/8/8", {"10.0.0.0/8/8"}, 0},
        {__LINE__, "10.0.0.0/0008", {"10.0.0.0/0008"}, 0},
        {__LINE__, "10.0.0.0/008", {}, 1},
        {__LINE__, "10.0.0.0/32 ::/128 ::/0 0.0.0.0/0", {}, 4},
        {__LINE__, "/8", {"/8"}, 0},
        // The longest valid entry is kept; anything longer is bad without a look.
        {__LINE__, longest_ipv6, {}, 1},
        {__LINE__, too_long, {too_long}, 0},
        {__LINE__, std::string(300, 'x'), {std::string(300, 'x')}, 0},
        // Separators are no part of an entry: a line end splits one in two.
        {__LINE__, "10.0.0.1\n10.0.0.2\r10.0.0.3", {}, 3},
        {__LINE__, "\"10.0.0.1\"", {"\"10.0.0.1\""}, 0},  // quotes the console did not take
        // The empty text, and separators alone.
        {__LINE__, "", {}, 0},
        {__LINE__, ",, ,\t", {}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": \"" << row.list
                                        << "\"");
        const Parsed parsed = parse(row.list);
        EXPECT_EQ(parsed.reports, row.reports);
        EXPECT_EQ(parsed.list.ipv4_count + parsed.list.ipv6_count, row.kept);
    }
}

// 32 entries are kept; the 33rd is named with the rest, which is not read at all, bad
// entries included. A bad entry takes no room.
TEST(ExemptList, KeepsTheFirst32Entries) {
    auto entries = [](int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i)
            text += "10.0." + std::to_string(i) + ".0/24 ";
        return text;
    };
    const struct {
        int line;
        std::string list;
        std::vector<std::string> reports;
        int kept;
        std::string last_in;  // covered: the last entry kept
        std::string first_out;  // not covered: the first entry past them
    } rows[] = {
        {__LINE__, entries(0, 32), {}, 32, "10.0.31.1", ""},
        {__LINE__, entries(0, 33), {"10.0.32.0/24 (and the rest)"}, 32, "10.0.31.1", "10.0.32.1"},
        {__LINE__, entries(0, 32) + "hello 10.0.33.0/24", {"hello (and the rest)"}, 32,
         "10.0.31.1", "10.0.33.1"},
        {__LINE__, entries(0, 40) + "hello", {"10.0.32.0/24 (and the rest)"}, 32, "10.0.31.1",
         "10.0.39.1"},
        {__LINE__, "hello " + entries(0, 32), {"hello"}, 32, "10.0.31.1", ""},
        {__LINE__, entries(0, 16) + "2001:db8::/32 " + entries(16, 31) + ":: 10.0.31.0/24",
         {":: (and the rest)"}, 32, "10.0.30.1", "10.0.31.1"},
        {__LINE__, entries(0, 32) + ",,, ", {}, 32, "10.0.31.1", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        const Parsed parsed = parse(row.list);
        EXPECT_EQ(parsed.reports, row.reports);
        EXPECT_EQ(parsed.list.ipv4_count + parsed.list.ipv6_count, row.kept);
        EXPECT_TRUE(covers(parsed.list, row.last_in));
        if (!row.first_out.empty()) {
            EXPECT_FALSE(covers(parsed.list, row.first_out));
        }
    }
}

// A /64 is all exempt or none of it unless a narrower range lies inside it; only then
// must the connect guard ask of each slot in it, and only of the ranges inside.
TEST(ExemptList, SplitsOnlyTheNetworksNarrowerRangesLieIn) {
    const uint64_t net = 0x20010db800010002u;  // 2001:db8:1:2::/64
    const struct {
        int line;
        std::string list;
        uint64_t network;
        int within;  // ranges inside the /64 and narrower
        uint64_t interface_id;
        bool covered;  // that interface, by them
    } rows[] = {
        {__LINE__, "2001:db8:1:2::5", net, 1, 5, true},
        {__LINE__, "2001:db8:1:2::5", net, 1, 6, false},
        {__LINE__, "2001:db8:1:2::/65", net, 1, 0x7fffffffffffffffu, true},
        {__LINE__, "2001:db8:1:2::/65", net, 1, 0x8000000000000000u, false},
        {__LINE__, "2001:db8:1:2::5 2001:db8:1:2::9/128 2001:db8:1:3::5", net, 2, 9, true},
        {__LINE__, "2001:db8:1:2::5", net + 1, 0, 5, false},
        {__LINE__, "2001:db8:1:2::/64", net, 0, 5, false},
        {__LINE__, "2001:db8::/32", net, 0, 5, false},
        {__LINE__, "::1", 0, 1, 1, true},
        {__LINE__, "198.51.100.20 ::ffff:1.2.3.4", 0, 0, 0, false},  // IPv4 splits nothing
        {__LINE__, "", 0, 0, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": \"" << row.list
                                        << "\"");
        const Parsed parsed = parse(row.list);
        exempt_ipv6_t within[EXEMPT_MAX_RANGES];
        const int n = Exempt_RangesWithin(&parsed.list, row.network, within);
        EXPECT_EQ(n, row.within);
        EXPECT_EQ(Exempt_WithinCovers(within, n, row.interface_id), row.covered);
    }
}

}  // namespace

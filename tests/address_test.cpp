// The address unit on its own: the bare address of an ip value in each form the engines
// write, and what the per-address count compares it by.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "address.h"

#ifndef _WIN32
#include <arpa/inet.h>
#endif

namespace {

address_t read(const std::string& value) {
    address_t address;
    Address_Read(value.data(), value.size(), &address);
    return address;
}

std::string bare_of(const std::string& value, const address_t& address) {
    EXPECT_LE(address.start + address.length, value.size());
    return value.substr(address.start, address.length);
}

TEST(AddressRead, BareAddressOfEachForm) {
    const struct {
        int line;
        std::string value;
        std::string bare;
        address_kind_t kind;
    } rows[] = {
        // ET 2.60b and any engine over IPv4: cut at the port.
        {__LINE__, "203.0.113.7:27960", "203.0.113.7", ADDRESS_TEXT},
        {__LINE__, "203.0.113.7", "203.0.113.7", ADDRESS_TEXT},
        {__LINE__, "localhost", "localhost", ADDRESS_TEXT},
        {__LINE__, "localhost:27960", "localhost", ADDRESS_TEXT},
        {__LINE__, "", "", ADDRESS_NONE},
        {__LINE__, ":27960", "", ADDRESS_TEXT},
        // ET:Legacy: brackets and a port.
        {__LINE__, "[2a02:8108:1234:5678::1]:27960", "2a02:8108:1234:5678::1", ADDRESS_IPV6},
        {__LINE__, "[2001:db8:1234:5678:9abc:def0:1234:5678]:27960",
         "2001:db8:1234:5678:9abc:def0:1234:5678", ADDRESS_IPV6},
        {__LINE__, "[2001:DB8::1]:27960", "2001:DB8::1", ADDRESS_IPV6},
        {__LINE__, "[::1]:27960", "::1", ADDRESS_IPV6},
        {__LINE__, "[2001:db8::1]", "2001:db8::1", ADDRESS_IPV6},
        // Quake3e: neither brackets nor a port, so the whole text.
        {__LINE__, "2a02:8108:1234:5678::1", "2a02:8108:1234:5678::1", ADDRESS_IPV6},
        {__LINE__, "::1", "::1", ADDRESS_IPV6},
        {__LINE__, "::", "::", ADDRESS_IPV6},
        // A zone stays in the bare address; only the reading as IPv6 drops it.
        {__LINE__, "fe80::1%eth0", "fe80::1%eth0", ADDRESS_IPV6},
        {__LINE__, "[fe80::1%eth0]:27960", "fe80::1%eth0", ADDRESS_IPV6},
        {__LINE__, "[fe80::1%]:27960", "fe80::1%", ADDRESS_IPV6},
        // A dual-stack socket's IPv4 client, in either form.
        {__LINE__, "[::ffff:203.0.113.7]:27960", "::ffff:203.0.113.7", ADDRESS_MAPPED},
        {__LINE__, "::ffff:203.0.113.7", "::ffff:203.0.113.7", ADDRESS_MAPPED},
        // '[' without its ']': the rest of the text.
        {__LINE__, "[2001:db8::1", "2001:db8::1", ADDRESS_IPV6},
        {__LINE__, "[fe80::1%eth0", "fe80::1%eth0", ADDRESS_IPV6},
        // Forms no engine writes that only look like IPv6 are cut at the first ':' as
        // before: brackets around something else, two ':' in a text that is no
        // address, an IPv6 address followed by a port without brackets.
        {__LINE__, "[", "[", ADDRESS_TEXT},
        {__LINE__, "[]:27960", "[]", ADDRESS_TEXT},
        {__LINE__, "[%eth0]:27960", "[%eth0]", ADDRESS_TEXT},
        {__LINE__, "[203.0.113.7]:27960", "[203.0.113.7]", ADDRESS_TEXT},
        {__LINE__, "[localhost]:27960", "[localhost]", ADDRESS_TEXT},
        {__LINE__, "203.0.113.7:600:7", "203.0.113.7", ADDRESS_TEXT},
        {__LINE__, "2001:db8::1:27960", "2001", ADDRESS_TEXT},
        {__LINE__, "2001:db8::1::2", "2001", ADDRESS_TEXT},
        {__LINE__, "%eth0::1", "%eth0", ADDRESS_TEXT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": " << row.value);
        const address_t address = read(row.value);
        EXPECT_EQ(bare_of(row.value, address), row.bare);
        EXPECT_EQ(address.key.kind, row.kind);
    }
}

TEST(AddressRead, KeyIsTheNetworkOrTheMappedIpv4Address) {
    const struct {
        int line;
        std::string value;
        address_kind_t kind;
        uint64_t network;  // ADDRESS_IPV6
        const char* ipv4;  // ADDRESS_MAPPED
    } rows[] = {
        // The first 64 bits, whatever follows them and however they are spelt.
        {__LINE__, "[2a02:8108:1234:5678::1]:27960", ADDRESS_IPV6, 0x2a02810812345678u, ""},
        {__LINE__, "2a02:8108:1234:5678:ffff:ffff:ffff:ffff", ADDRESS_IPV6,
         0x2a02810812345678u, ""},
        {__LINE__, "2A02:8108:1234:5678::", ADDRESS_IPV6, 0x2a02810812345678u, ""},
        {__LINE__, "2a02:08108:1234:5678::1", ADDRESS_TEXT, 0, ""},  // five digits: no address
        {__LINE__, "2a02:8108:1234:5679::1", ADDRESS_IPV6, 0x2a02810812345679u, ""},
        {__LINE__, "2001:db8::5678:0:0:0:1", ADDRESS_IPV6, 0x20010db800005678u, ""},
        {__LINE__, "2001:db8:0:0:1::", ADDRESS_IPV6, 0x20010db800000000u, ""},
        {__LINE__, "[fe80::1%eth0]:27960", ADDRESS_IPV6, 0xfe80000000000000u, ""},
        {__LINE__, "fe80::1:2:3:4%enp0s31f6", ADDRESS_IPV6, 0xfe80000000000000u, ""},
        {__LINE__, "::1", ADDRESS_IPV6, 0, ""},
        // Embedded IPv4 that is not the mapped form: IPv6 like any other.
        {__LINE__, "::203.0.113.7", ADDRESS_IPV6, 0, ""},
        {__LINE__, "64:ff9b::203.0.113.7", ADDRESS_IPV6, 0x0064ff9b00000000u, ""},
        {__LINE__, "::ffff:1:203.0.113.7", ADDRESS_IPV6, 0, ""},
        {__LINE__, "1::ffff:203.0.113.7", ADDRESS_IPV6, 0x0001000000000000u, ""},
        // ::ffff:a.b.c.d in every spelling, as the dotted text of a.b.c.d.
        {__LINE__, "[::ffff:203.0.113.7]:27960", ADDRESS_MAPPED, 0, "203.0.113.7"},
        {__LINE__, "::FFFF:203.0.113.7", ADDRESS_MAPPED, 0, "203.0.113.7"},
        {__LINE__, "0:0:0:0:0:ffff:203.0.113.7", ADDRESS_MAPPED, 0, "203.0.113.7"},
        {__LINE__, "::ffff:cb00:7107", ADDRESS_MAPPED, 0, "203.0.113.7"},
        {__LINE__, "::ffff:0.0.0.0", ADDRESS_MAPPED, 0, "0.0.0.0"},
        {__LINE__, "::ffff:10.0.99.255%eth0", ADDRESS_MAPPED, 0, "10.0.99.255"},
        {__LINE__, "[::ffff:255.255.255.255]:1", ADDRESS_MAPPED, 0, "255.255.255.255"},
        {__LINE__, "::ffff:203.0.113.07", ADDRESS_TEXT, 0, ""},  // inet_pton takes no 07
        {__LINE__, "::ffff:256.0.113.7", ADDRESS_TEXT, 0, ""},
        // The dotted tail as glibc reads it, on every system: the last 32 bits, four
        // decimal numbers without leading zeros, room for it after the groups.
        {__LINE__, "1:2:3:4:5:6:1.2.3.4", ADDRESS_IPV6, 0x0001000200030004u, ""},
        {__LINE__, "1:2:3:4:5:6:7:1.2.3.4", ADDRESS_TEXT, 0, ""},
        {__LINE__, "1:2:3:4:5:6::1.2.3.4", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:00.0.0.0", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:1.2.3", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:1.2.3.4.5", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:1.2.3.", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:1..3.4", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:1.2.3.1000", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:a.2.3.4", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:.1.2.3.4", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::ffff:1.2.3.4::", ADDRESS_TEXT, 0, ""},
        {__LINE__, "::.1.2.3", ADDRESS_TEXT, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": " << row.value);
        const address_t address = read(row.value);
        EXPECT_EQ(address.key.kind, row.kind);
        EXPECT_EQ(address.key.network, row.network);
        EXPECT_STREQ(address.key.ipv4, row.ipv4);
    }
}

// The unit reads IPv6 as glibc's inet_pton does, on every system; these two compare it
// with glibc's own. Windows' inet_pton is no judge: it reads texts that glibc's refuses
// ("::ffff:203.0.113.07"), so the Windows builds hold the unit to the tables above.
#ifndef _WIN32

// Which texts are IPv6, and their two halves, as inet_pton(AF_INET6) has them once a
// zone is dropped, for the texts the unit reads itself and those it hands on alike. The
// text alone and in brackets with a port; empty when both agree, else how they differ.
std::string disagreement(const std::string& text) {
    const std::string address = text.substr(0, text.find('%'));
    unsigned char bytes[16];
    const bool ipv6 = inet_pton(AF_INET6, address.c_str(), bytes) == 1;
    const bool mapped = ipv6 && memcmp(bytes, "\0\0\0\0\0\0\0\0\0\0\xff\xff", 12) == 0;
    uint64_t network = 0, interface_id = 0;
    for (int i = 0; ipv6 && !mapped && i < 8; ++i) {
        network = network << 8 | bytes[i];
        interface_id = interface_id << 8 | bytes[8 + i];
    }
    char ipv4[INET_ADDRSTRLEN] = "";
    if (mapped)
        inet_ntop(AF_INET, bytes + 12, ipv4, sizeof ipv4);
    const address_kind_t kind = mapped ? ADDRESS_MAPPED : ipv6 ? ADDRESS_IPV6 : ADDRESS_TEXT;

    for (const std::string& value : {text, "[" + text + "]:27960"}) {
        const address_t got = read(value);
        const address_kind_t want = value.empty() ? ADDRESS_NONE : kind;
        if (got.key.kind != want || got.key.network != network ||
            got.key.interface_id != interface_id ||
            strcmp(got.key.ipv4, ipv4) != 0 ||
            (ipv6 && value.compare(got.start, got.length, text) != 0)) {
            std::ostringstream out;
            out << "\"" << value << "\": kind " << got.key.kind << " (inet_pton: " << want
                << "), network " << std::hex << got.key.network << " (" << network
                << "), interface " << got.key.interface_id << " (" << interface_id
                << "), IPv4 \"" << got.key.ipv4 << "\" (\"" << ipv4 << "\"), bare \""
                << value.substr(got.start, got.length) << "\"";
            return out.str();
        }
    }
    return std::string();
}

TEST(AddressRead, ReadsIpv6AsInetPtonDoes) {
    const char* const texts[] = {
        "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "1::8", "1:2:3:4:5:6::8",
        "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8", "1:2:3:4::5:6:7:8", "1:2:3:4:5:6:7",
        "1:2:3:4:5:6:7:8:9", "1::2::3", ":::", "::::", ":", "1:", ":1", "1::", "::1:",
        ":1::", "1:::2", "abcd:EF01:2345:6789:aBcD:eF01:2345:6789", "ffff::", "0::0",
        "0000:0000:0000:0000:0000:0000:0000:0000", "00000::", "12345::1", "g::1", "1::g",
        "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4", "::1.2.3.4", "::1.2.3", "::1.2.3.4.5",
        "::1.2.3.04", "1.2.3.4::", "::ffff:1.2.3.4:1", " ::1", "::1 ", "::1%", "%::1",
        "::%eth0", "1:%eth0", "1::%eth0", "fe80::1%eth0%1", "fe80::1%25eth0", "::-1", "::+1",
        "0x1::", "1:2:3:4:5:6:7:8%", "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255",
        "0000:0000:0000:0000:0000:ffff:255.255.255.255", "",
    };
    for (const char* text : texts)
        EXPECT_EQ(disagreement(text), "");
}

// Every text of up to five pieces from those an IPv6 reader trips over: group lengths,
// the gap, a dotted tail, a zone, stray characters.
TEST(AddressRead, AgreesWithInetPtonOnEveryShortCombination) {
    const char* const pieces[] = {"0", "1", "fFfF", "12345", ":", "::", "%z", ".", "1.2.3.4", "x"};
    std::vector<std::string> last = {""};
    size_t tried = 0;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> next;
        for (const std::string& text : last) {
            for (const char* piece : pieces) {
                next.push_back(text + piece);
                const std::string why = disagreement(next.back());
                ++tried;
                ASSERT_EQ(why, "") << "after " << tried << " texts";
            }
        }
        last.swap(next);
    }
}

#endif

}  // namespace

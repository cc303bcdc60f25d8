// The per-address limit at connect: the slots holding the connecting client's address,
// the port aside and its own slot included, against sk_maxcon; "localhost" and every
// leading part of it exempt, and the addresses of sk_maxcon_exempt.
#include "userinfo_fixture.h"

namespace {


const char kTooManyText[] = "There are too many connections from your IP";
const char kTooManyFormat[] =
    R"(format "shalvek: removed client %d, too many connections from ip: %s\n")";

std::string too_many_line(int client, const std::string& bare) {
    return "shalvek: removed client " + std::to_string(client) +
           ", too many connections from ip: " + bare + "\n";
}

struct Held {
    int slot;
    std::string address;
};

class ConnectAddressLimit : public GuardTest {
protected:
    // Places the held addresses under no limit, then connects client from address under
    // sk_maxcon and checks the outcome, the console and the calls: refused naming bare,
    // or passed without a word.
    void connect_after(const std::vector<Held>& held, const char* maxcon, int client,
                       const std::string& address, bool refused, const std::string& bare);
};

void ConnectAddressLimit::connect_after(const std::vector<Held>& held, const char* maxcon,
                                        int client, const std::string& address, bool refused,
                                        const std::string& bare) {
    for (const Held& h : held)
        place(h.slot, with(base, "ip", h.address));
    host->set("sk_maxcon", maxcon);

    host->userinfo[client] = with(base, "ip", address);
    host->clear_trace();
    const intptr_t returned = host->connect(client);

    std::vector<std::string> expected = {
        "get_userinfo " + std::to_string(client) + " 1024",
        "getint sk_maxcon",
    };
    if (std::string(maxcon) != "0") {
        expected.push_back("getint sv_maxclients");
        expected.push_back(kExemptRead);
    }
    if (refused) {
        ASSERT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        EXPECT_EQ(standin::Host::text_at(returned), kTooManyText);
        const std::string line = too_many_line(client, bare);
        expected.push_back(kTooManyFormat);
        expected.push_back(standin::Call{standin::Call::Print, {}, line}.str());
        EXPECT_EQ(host->console, std::vector<std::string>{line});
    } else {
        EXPECT_EQ(host->result(), QMM_RESULT_PASS);
        EXPECT_EQ(returned, 1);
        EXPECT_TRUE(host->console.empty()) << join_lines(host->console);
    }
    EXPECT_TRUE(TraceIs(host->trace_lines(), expected));
    EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
}

std::vector<Held> slots(std::initializer_list<int> numbers, const std::string& address) {
    std::vector<Held> held;
    for (int n : numbers)
        held.push_back({n, address});
    return held;
}

TEST_F(ConnectAddressLimit, CountsTheSlotsHoldingTheBareAddress) {
    const struct {
        int line;
        std::vector<Held> held;  // connected before, under no limit
        const char* maxcon;
        const char* maxclients;
        int client;
        std::string address;
        bool refused;
        std::string bare;  // as the refusal names it
    } rows[] = {
        // Three others hold the address: the fourth is one too many for 3, not for 4.
        {__LINE__, slots({0, 1, 2}, "1.2.3.4:600"), "3", "20", 3, "1.2.3.4:601", true,
         "1.2.3.4"},
        {__LINE__, slots({0, 1, 2}, "1.2.3.4:600"), "4", "20", 3, "1.2.3.4:601", false, ""},
        // The count includes the client's own slot.
        {__LINE__, slots({0}, "1.2.3.4:600"), "1", "20", 1, "1.2.3.4:600", true, "1.2.3.4"},
        {__LINE__, {}, "1", "20", 0, "1.2.3.4:600", false, ""},
        // A slot reconnecting replaces its own record: counted once.
        {__LINE__, slots({0}, "1.2.3.4:600"), "1", "20", 0, "1.2.3.4:600", false, ""},
        // A longer address with the same start is another address.
        {__LINE__, slots({0, 1}, "1.2.3.45:600"), "1", "20", 3, "1.2.3.4:600", false, ""},
        {__LINE__, slots({0}, "1.2.3.4:600"), "1", "20", 3, "1.2.3.45:600", false, ""},
        // Without a port, on either side.
        {__LINE__, slots({0}, "1.2.3.4"), "1", "20", 3, "1.2.3.4:600", true, "1.2.3.4"},
        {__LINE__, slots({0}, "1.2.3.4:600"), "1", "20", 3, "1.2.3.4", true, "1.2.3.4"},
        // Cut at the first ':' only.
        {__LINE__, slots({0}, "1.2.3.4:1"), "1", "20", 3, "1.2.3.4:600:7", true, "1.2.3.4"},
        // Local clients, however many, and every leading part of "localhost".
        {__LINE__, slots({0, 1, 2, 3, 4}, "localhost"), "1", "20", 5, "localhost", false, ""},
        {__LINE__, slots({0}, "localhost:27960"), "1", "20", 5, "localhost:27961", false, ""},
        {__LINE__, slots({0}, "local:1"), "1", "20", 5, "local:2", false, ""},
        {__LINE__, slots({0}, "l"), "1", "20", 5, "l", false, ""},
        {__LINE__, slots({0}, ":27960"), "1", "20", 5, ":27961", false, ""},  // empty bare
        // Compared over the bare address's own length and letter case.
        {__LINE__, slots({0}, "localhost2"), "1", "20", 5, "localhost2", true, "localhost2"},
        {__LINE__, slots({0}, "Localhost"), "1", "20", 5, "Localhost", true, "Localhost"},
        // sk_maxcon 0: no limit at all, and sv_maxclients is not asked.
        {__LINE__, slots({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "1.2.3.4:600"), "0", "20", 10,
         "1.2.3.4:600", false, ""},
        // Negative: no count is below it, so every connect is refused, local ones too.
        {__LINE__, {}, "-1", "20", 0, "1.2.3.4:600", true, "1.2.3.4"},
        {__LINE__, {}, "-1", "20", 0, "localhost", true, "localhost"},
        {__LINE__, {}, "-1", "20", 0, ":27960", true, ""},
        {__LINE__, {}, "-1", "0", 0, "1.2.3.4:600", true, "1.2.3.4"},
        // sv_maxclients 0 or below: nothing is scanned, not even the client's own slot.
        {__LINE__, slots({0, 1, 2, 3, 4}, "1.2.3.4:600"), "1", "0", 5, "1.2.3.4:600", false, ""},
        {__LINE__, slots({0, 1, 2, 3, 4}, "1.2.3.4:600"), "1", "-3", 5, "1.2.3.4:600", false,
         ""},
        // Above 64: all 64 slots and no more; slot 63 counts.
        {__LINE__, slots({63}, "1.2.3.4:600"), "1", "100", 62, "1.2.3.4:600", true,
         "1.2.3.4"},
        {__LINE__, slots({63}, "1.2.3.4:600"), "1", "64", 62, "1.2.3.4:600", true, "1.2.3.4"},
        {__LINE__, slots({63}, "1.2.3.4:600"), "1", "63", 62, "1.2.3.4:600", false, ""},
        // Below the client's number, its own slot is not scanned ...
        {__LINE__, slots({0, 1}, "1.2.3.4:600"), "2", "4", 5, "1.2.3.4:600", false, ""},
        {__LINE__, slots({0, 1}, "1.2.3.4:600"), "2", "20", 5, "1.2.3.4:600", true,
         "1.2.3.4"},
        // ... nor any other slot from the bound on.
        {__LINE__, slots({0, 1, 2, 3}, "1.2.3.4:600"), "2", "2", 5, "1.2.3.4:600", false, ""},
        {__LINE__, slots({0, 1, 2, 3}, "1.2.3.4:600"), "1", "2", 5, "1.2.3.4:600", true,
         "1.2.3.4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": client "
                                        << row.client << " from " << row.address);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sv_maxclients", row.maxclients);
        connect_after(row.held, row.maxcon, row.client, row.address, row.refused, row.bare);
    }
}

// IPv6 clients count by their /64, one subscriber's network, so the players of one ISP
// get in however many of them share the first groups; a zone is no part of the
// address; an IPv4 client on a dual-stack socket (::ffff:a.b.c.d) counts with the plain
// IPv4 clients of a.b.c.d. The refusal names the bare address, without brackets or port.
TEST_F(ConnectAddressLimit, CountsIpv6ByItsNetworkAndMappedAsIpv4) {
    const std::string zone60(60, 'z');
    const struct {
        int line;
        std::vector<Held> held;
        const char* maxcon;
        int client;
        std::string address;
        bool refused;
        std::string bare;
    } rows[] = {
        // One /64, the interfaces apart: one address, in either engine's form.
        {__LINE__,
         {{0, "[2a02:8108:1234:5678::1]:27960"},
          {1, "[2a02:8108:1234:5678:a:b:c:d]:27960"},
          {2, "2a02:8108:1234:5678:ffff:ffff:ffff:ffff"}},
         "3", 3, "[2a02:8108:1234:5678::2]:27961", true, "2a02:8108:1234:5678::2"},
        {__LINE__, slots({0}, "[2a02:8108:1234:5678::1]:27960"), "1", 3,
         "2A02:8108:1234:5678:0::2", true, "2A02:8108:1234:5678:0::2"},
        {__LINE__, slots({0}, "2a02:8108:1234:5678::1"), "2", 3, "[2a02:8108:1234:5678::1]:27960",
         false, ""},
        // Other /64s, however much of the address they share: the fourth player of an
        // ISP is let in, and a first group in common is not one address.
        {__LINE__,
         {{0, "[2a02:8108:1234:5678::1]:27960"},
          {1, "[2a02:8108:1234:5679::1]:27960"},
          {2, "[2a02:8108:4321:1::1]:27960"}},
         "1", 3, "[2a02:8108:1234:567a::1]:27960", false, ""},
        {__LINE__, slots({0, 1, 2}, "[2a02:1::1]:27960"), "3", 3, "[2a02:2::1]:27960", false, ""},
        // A zone names the server's interface, not the client.
        {__LINE__, slots({0}, "fe80::1%eth0"), "1", 3, "[fe80::2%eth1]:27960", true,
         "fe80::2%eth1"},
        {__LINE__, slots({0}, "[fe80::1%eth0]:27960"), "1", 3, "fe80::1", true, "fe80::1"},
        // Read from the whole value, though the field holds only its first 64 bytes.
        {__LINE__, slots({0}, "[fe80::1%" + zone60 + "]:27960"), "1", 3, "fe80::9", true,
         "fe80::9"},
        // Mapped and plain IPv4 alike, whichever came first, in any spelling; the port
        // aside.
        {__LINE__, slots({0}, "203.0.113.7:27960"), "1", 3, "[::ffff:203.0.113.7]:27961", true,
         "::ffff:203.0.113.7"},
        {__LINE__, slots({0}, "[::ffff:203.0.113.7]:27960"), "1", 3, "203.0.113.7:27961", true,
         "203.0.113.7"},
        {__LINE__, slots({0}, "203.0.113.7"), "1", 3, "::ffff:cb00:7107", true,
         "::ffff:cb00:7107"},
        {__LINE__, slots({0}, "[::FFFF:203.0.113.7]:1"), "1", 3, "[0:0:0:0:0:ffff:203.0.113.7]:2",
         true, "0:0:0:0:0:ffff:203.0.113.7"},
        {__LINE__, slots({0, 1}, "[::ffff:203.0.113.7]:1"), "2", 3, "203.0.113.7:2", true,
         "203.0.113.7"},
        {__LINE__, slots({0}, "[::ffff:203.0.113.8]:1"), "1", 3, "203.0.113.7:1", false, ""},
        {__LINE__, slots({0}, "203.0.113.70:1"), "1", 3, "[::ffff:203.0.113.7]:1", false, ""},
        // Mapped addresses are no IPv6 /64: ::ffff:0:0/96 lies in ::/64 like ::1.
        {__LINE__, slots({0}, "[::ffff:203.0.113.7]:1"), "1", 3, "[::1]:1", false, ""},
        {__LINE__, slots({0}, "[::1]:1"), "1", 3, "[::ffff:203.0.113.7]:1", false, ""},
        // ::/64 itself is a network like any other, and no IPv4 or empty slot is in it.
        {__LINE__, slots({0}, "[::1]:1"), "1", 3, "[::2]:1", true, "::2"},
        {__LINE__, slots({0}, "1.2.3.4:1"), "1", 3, "[::1]:1", false, ""},
        {__LINE__, {}, "0", 3, "[::1]:1", false, ""},
        {__LINE__, {}, "1", 3, "[::1]:1", false, ""},
        // Only slots whose address is compared as text count by text: an IPv6 address
        // and a text that its first group spells are two addresses.
        {__LINE__, slots({0}, "2001:db8::1"), "1", 3, "2001:27960", false, ""},
        {__LINE__, slots({0}, "2001:27960"), "1", 3, "2001:db8::1", false, ""},
        // Brackets around what is no IPv6 address: text up to the first ':', as before.
        {__LINE__, slots({0}, "[203.0.113.7]:1"), "1", 3, "[203.0.113.7]:2", true,
         "[203.0.113.7]"},
        {__LINE__, slots({0}, "203.0.113.7:1"), "1", 3, "[203.0.113.7]:2", false, ""},
        // Not exempt: only "localhost" and its leading parts are.
        {__LINE__, slots({0}, "[::1]:27960"), "1", 3, "[::1]:27961", true, "::1"},
        {__LINE__, {}, "-1", 0, "[2a02:8108:1234:5678::1]:27960", true, "2a02:8108:1234:5678::1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": client "
                                        << row.client << " from " << row.address);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        connect_after(row.held, row.maxcon, row.client, row.address, row.refused, row.bare);
    }
}

// An address of sk_maxcon_exempt is not limited, and its slots count for no one else: a
// LAN venue's players all get in while another address is held to the limit, and an
// exempt address inside another client's /64 is not counted for it.
TEST_F(ConnectAddressLimit, ExemptAddressesAreNeitherLimitedNorCounted) {
    const std::string venue = "198.51.100.20";
    const struct {
        int line;
        const char* exempt;
        std::vector<Held> held;
        const char* maxcon;
        int client;
        std::string address;
        bool refused;
        std::string bare;
    } rows[] = {
        // Eight players behind the venue's address, and a ninth: all in.
        {__LINE__, "198.51.100.20", slots({0, 1, 2, 3, 4, 5, 6, 7}, venue + ":27960"), "3", 8,
         venue + ":27969", false, ""},
        // Other addresses are held to the limit as before: the fourth is refused.
        {__LINE__, "198.51.100.20", slots({0, 1, 2}, "203.0.113.66:27960"), "3", 3,
         "203.0.113.66:27961", true, "203.0.113.66"},
        {__LINE__, "198.51.100.20", slots({0, 1, 2}, "198.51.100.21:27960"), "3", 3,
         "198.51.100.21:27961", true, "198.51.100.21"},
        // A range, and a dual-stack socket's clients of it in either direction.
        {__LINE__, "192.0.2.1, 203.0.113.0/24", slots({0, 1, 2, 3}, "203.0.113.9:27960"), "3",
         4, "[::ffff:203.0.113.9]:27960", false, ""},
        {__LINE__, "203.0.113.0/24", slots({0, 1, 2, 3}, "[::ffff:203.0.113.9]:1"), "3", 4,
         "203.0.113.9:27960", false, ""},
        {__LINE__, "::ffff:203.0.113.0/120", slots({0, 1, 2, 3}, "203.0.113.9:1"), "3", 4,
         "203.0.113.9:27960", false, ""},
        // IPv6: a /48 exempts its /64s; a client just outside it is limited.
        {__LINE__, "2001:db8:42::/48", slots({0, 1, 2, 3}, "[2001:db8:42:7::1]:27960"), "3", 4,
         "[2001:db8:42:7::2]:27960", false, ""},
        {__LINE__, "2001:db8:42::/48", slots({0, 1, 2}, "[2001:db8:43:7::1]:27960"), "3", 3,
         "[2001:db8:43:7::2]:27960", true, "2001:db8:43:7::2"},
        // One exempt address in a /64 counts for none of the others there ...
        {__LINE__, "2001:db8:1:2::5", slots({0}, "[2001:db8:1:2::5]:27960"), "1", 1,
         "[2001:db8:1:2::6]:27960", false, ""},
        {__LINE__, "2001:db8:1:2::/120", slots({0, 1, 2}, "[2001:db8:1:2::5]:27960"), "1", 3,
         "[2001:db8:1:2::1:6]:27960", false, ""},
        // ... while the others still count for each other.
        {__LINE__, "2001:db8:1:2::5",
         {{0, "[2001:db8:1:2::5]:1"}, {1, "[2001:db8:1:2::7]:1"}}, "1", 2,
         "[2001:db8:1:2::6]:1", true, "2001:db8:1:2::6"},
        {__LINE__, "2001:db8:1:3::5", slots({0}, "[2001:db8:1:2::5]:1"), "1", 1,
         "[2001:db8:1:2::6]:1", true, "2001:db8:1:2::6"},
        // ::/0 is every IPv6 address, no IPv4 one; 0.0.0.0/0 the other way round.
        {__LINE__, "::/0", slots({0}, "203.0.113.9:1"), "1", 1, "203.0.113.9:2", true,
         "203.0.113.9"},
        {__LINE__, "::/0", slots({0}, "[::ffff:203.0.113.9]:1"), "1", 1,
         "[::ffff:203.0.113.9]:2", true, "::ffff:203.0.113.9"},
        {__LINE__, "0.0.0.0/0", slots({0}, "[2001:db8::1]:1"), "1", 1, "[2001:db8::2]:1", true,
         "2001:db8::2"},
        {__LINE__, "0.0.0.0/0 ::/0", slots({0, 1, 2, 3}, "[2001:db8::1]:1"), "1", 4,
         "[2001:db8::2]:1", false, ""},
        // Text that is no address is in no range.
        {__LINE__, "0.0.0.0/0 ::/0", slots({0}, "[203.0.113.9]:1"), "1", 1, "[203.0.113.9]:2",
         true, "[203.0.113.9]"},
        // Exempt like localhost: still refused when no count is low enough.
        {__LINE__, "198.51.100.20", {}, "-1", 0, venue + ":27960", true, venue},
        // sk_maxcon 0 reads no list at all, so its bad entry is not named either.
        {__LINE__, "hello", slots({0, 1, 2, 3}, venue + ":27960"), "0", 4, venue + ":1", false,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": client "
                                        << row.client << " from " << row.address
                                        << " with sk_maxcon_exempt \"" << row.exempt << "\"");
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_maxcon_exempt", row.exempt);
        connect_after(row.held, row.maxcon, row.client, row.address, row.refused, row.bare);
    }
}

// Either host formats into 1024 bytes and cuts what does not fit, line end and all; so
// the address is cut instead, and the report ends its line however long the address.
TEST_F(ConnectAddressLimit, ReportFitsTheFormatterWithItsLineEnd) {
    const struct {
        int line;
        int client;
        size_t length;    // of the address, no port
        size_t reported;  // how much of it the report names
    } rows[] = {
        // "shalvek: removed client 3, too many connections from ip: " is 57 characters,
        // so 965 of the address and the line end make 1023.
        {__LINE__, 3, 964, 964},
        {__LINE__, 3, 965, 965},   // exactly fits
        {__LINE__, 3, 966, 965},   // one over
        {__LINE__, 3, 1019, 965},  // as long as a user-info holds beside "\ip\"
        // A two-digit client number leaves one character less.
        {__LINE__, 63, 964, 964},
        {__LINE__, 63, 965, 964},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sk_maxcon", "-1");  // every connect is one too many
        const std::string address(row.length, 'a');
        host->userinfo[row.client] = "\\ip\\" + address;
        host->clear_trace();
        host->connect(row.client);
        ASSERT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
        const std::string line = too_many_line(row.client, address.substr(0, row.reported));
        EXPECT_LE(line.size(), 1023u);
        EXPECT_EQ(host->console, std::vector<std::string>{line});
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
}

// What the count compares a slot by is recorded with the slot's address and goes with
// it: replaced by a reconnect from elsewhere, made by the user-info guard for a slot
// without a record, forgotten at a disconnect.
TEST_F(ConnectAddressLimit, AddressKeyGoesWithTheSlotsRecord) {
    const std::string a1 = "[2a02:8108:1234:5678::1]:27960";
    const std::string a2 = "[2a02:8108:1234:5678::2]:27960";
    const std::string mapped = "[::ffff:203.0.113.7]:27960";
    const std::string plain = "203.0.113.7:27961";
    enum Step { CONNECT, USERINFO, DISCONNECT };
    const struct {
        int line;
        Step step;
        const char* maxcon;
        int client;
        std::string address;
        bool refused;
    } steps[] = {
        {__LINE__, CONNECT, "1", 0, a1, false},
        {__LINE__, CONNECT, "1", 1, a2, true},            // the /64 twice
        {__LINE__, CONNECT, "1", 1, "5.6.7.8:1", false},  // slot 1 leaves the /64 ...
        {__LINE__, CONNECT, "2", 2, a2, false},           // ... so slots 0 and 2 only
        {__LINE__, CONNECT, "2", 3, a1, true},
        {__LINE__, DISCONNECT, "2", 0, "", false},
        {__LINE__, CONNECT, "2", 3, a1, false},  // slots 2 and 3
        // Slot 9 never connected: its first user-info change records the address.
        {__LINE__, USERINFO, "2", 9, a2, false},
        {__LINE__, CONNECT, "3", 4, a1, true},  // slots 2, 3, 9 and 4
        {__LINE__, DISCONNECT, "3", 9, "", false},
        {__LINE__, CONNECT, "3", 4, a1, false},
        // A mapped slot counts with the plain IPv4 address until it leaves or
        // reconnects from another address.
        {__LINE__, CONNECT, "1", 5, mapped, false},
        {__LINE__, CONNECT, "1", 6, plain, true},
        {__LINE__, DISCONNECT, "1", 5, "", false},
        {__LINE__, CONNECT, "1", 6, plain, false},
        {__LINE__, CONNECT, "1", 5, mapped, true},
        {__LINE__, CONNECT, "1", 5, a1, true},  // into the /64 of slots 2, 3 and 4
        {__LINE__, CONNECT, "2", 7, plain, false},  // slots 6 and 7, slot 5 no more
        {__LINE__, USERINFO, "2", 10, mapped, false},
        {__LINE__, CONNECT, "3", 8, plain, true},  // slots 6, 7, 10 and 8
    };
    attach();
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "step at line " << step.line);
        host->set("sk_maxcon", step.maxcon);
        if (step.step == DISCONNECT) {
            host->disconnect(step.client);
            continue;
        }
        if (step.step == USERINFO) {
            host->userinfo[step.client] = with(base, "ip", step.address);
            host->userinfo_changed(step.client);
            EXPECT_EQ(host->result(), QMM_RESULT_PASS);
            continue;
        }
        host->userinfo[step.client] = with(base, "ip", step.address);
        host->connect(step.client);
        EXPECT_EQ(host->result(), step.refused ? QMM_RESULT_SUPERSEDE : QMM_RESULT_PASS)
            << join_lines(host->console);
    }
}

// A client refused for too many connections leaves nothing behind: the engine frees
// its slot without a disconnect event, so a record left there would go on counting
// against its address, and lock the others behind one NAT out of their own slots.
TEST_F(ConnectAddressLimit, RefusedClientLeavesNothingBehind) {
    const char* const a = "127.0.0.2";
    const struct {
        int line;
        const char* maxclients;
        std::vector<int> in;  // slots let in from a, in order, before the steps
        // Then, in order: a connect from a into each slot (a negative number: slot -n - 1
        // leaves first), each refused or not.
        std::vector<std::pair<int, bool>> steps;
    } rows[] = {
        // Three in, a fourth refused in slot 3; slot 2 leaves and comes back: it counts
        // 0, 1 and 2 only, and is let in.
        {__LINE__, "20", {0, 1, 2}, {{3, true}, {-3, false}, {2, false}}},
        // A flood into consecutive slots, every one refused; one of the three leaves, and
        // its address is let back into that slot, or into a slot of the flood.
        {__LINE__, "20", {0, 1, 2},
         {{3, true}, {4, true}, {5, true}, {6, true}, {7, true}, {-2, false}, {1, false}}},
        {__LINE__, "20", {0, 1, 2}, {{3, true}, {4, true}, {-2, false}, {4, false}, {5, true}}},
        // Refused again and again in one slot: still three in, still one too many.
        {__LINE__, "20", {0, 1, 2}, {{3, true}, {3, true}, {3, true}}},
        // A slot at or above sv_maxclients is not scanned for itself: the three below it
        // are within the limit, and are held to it as before.
        {__LINE__, "3", {0, 1, 2}, {{3, false}, {5, false}}},
        {__LINE__, "2", {0, 1}, {{2, false}, {5, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sv_maxclients", row.maxclients);
        for (int c : row.in)
            admit(c, with(base, "ip", std::string(a) + ":" + std::to_string(27960 + c)));
        for (const auto& step : row.steps) {
            if (step.first < 0) {
                host->disconnect(-step.first - 1);
                continue;
            }
            const int c = step.first;
            host->userinfo[c] = with(base, "ip", std::string(a) + ":" + std::to_string(28000 + c));
            host->clear_trace();
            host->connect(c);
            EXPECT_EQ(host->result(), step.second ? QMM_RESULT_SUPERSEDE : QMM_RESULT_PASS)
                << "client " << c << ": " << join_lines(host->console);
            if (step.second) {
                EXPECT_EQ(host->console, std::vector<std::string>{too_many_line(c, a)});
            }
        }
    }
}

// The same with an exempt address among the clients: a refused client leaves no record
// whichever address it came from, and exempt slots count for no one.
TEST_F(ConnectAddressLimit, RefusedClientLeavesNothingBehindBesideExemptOnes) {
    attach();
    host->set("sk_maxcon", "1");
    host->set("sk_maxcon_exempt", "198.51.100.20");
    admit(0, with(base, "ip", "198.51.100.20:1"));
    admit(1, with(base, "ip", "198.51.100.20:2"));
    admit(2, with(base, "ip", "203.0.113.5:1"));
    host->userinfo[3] = with(base, "ip", "203.0.113.5:2");
    host->connect(3);
    EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
    host->disconnect(2);
    admit(3, with(base, "ip", "203.0.113.5:3"));  // slot 2 gone, slot 3 refused before
    admit(4, with(base, "ip", "198.51.100.20:3"));
}

}  // namespace

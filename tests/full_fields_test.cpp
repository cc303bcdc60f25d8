// GUIDs of more than 32 characters and addresses of more than 63 fill their 33- and
// 64-byte record fields to the brim, without a terminator: the record is the value's
// first 33 or 64 bytes. Whatever reads a record stops at the field's end, where the
// next slot's record begins (or, for the last slot, the table ends, which the
// sanitizer build watches).
#include "userinfo_fixture.h"

namespace {

using FullFields = GuardTest;

const std::string kGuid40 = "0123456789ABCDEF0123456789ABCDEF01234567";
const std::string kAddress72 =
    "host-203-0-113-200.dsl.customers.west-region.example-broadband.net:27960";

// What the address field holds of kAddress72.
const char kAddressField[] = "host-203-0-113-200.dsl.customers.west-region.example-broadband.n";

// text with the character at i replaced.
std::string altered(std::string text, size_t i) {
    text[i] = text[i] == 'Z' ? 'Y' : 'Z';
    return text;
}

// The user-info guard compares over the field and puts back what the field holds, so
// an over-long value sent unchanged passes every time, and one changed within the
// field gets the field's bytes back, not the neighbouring slot's too.
TEST_F(FullFields, UserinfoGuardComparesAndPutsBackTheFieldOnly) {
    const struct {
        int line;
        int slot;
        bool at_connect;  // recorded at connect, or by the first user-info change
        std::string guid, address;  // recorded
        std::string sent_guid, sent_address;
        const char* guid_back;  // put back with; null: passes
        const char* address_back;
    } rows[] = {
        {__LINE__, 4, true, guid, ip, guid, ip, nullptr, nullptr},
        // Filling the field exactly, or more: sent the same, never put back.
        {__LINE__, 4, true, kGuid40.substr(0, 33), ip, kGuid40.substr(0, 33), ip, nullptr,
         nullptr},
        {__LINE__, 4, true, kGuid40, ip, kGuid40, ip, nullptr, nullptr},
        {__LINE__, 4, false, kGuid40, ip, kGuid40, ip, nullptr, nullptr},
        {__LINE__, 63, true, kGuid40, ip, kGuid40, ip, nullptr, nullptr},
        {__LINE__, 4, true, guid, kAddress72.substr(0, 63), guid, kAddress72.substr(0, 63),
         nullptr, nullptr},
        {__LINE__, 4, true, guid, kAddress72.substr(0, 64), guid, kAddress72.substr(0, 64),
         nullptr, nullptr},
        {__LINE__, 4, true, guid, kAddress72, guid, kAddress72, nullptr, nullptr},
        {__LINE__, 4, false, guid, kAddress72, guid, kAddress72, nullptr, nullptr},
        {__LINE__, 63, false, kGuid40, kAddress72, kGuid40, kAddress72, nullptr, nullptr},
        // A difference past the field cannot be seen; its first bytes alone still match.
        {__LINE__, 4, true, kGuid40, kAddress72, altered(kGuid40, 36), altered(kAddress72, 68),
         nullptr, nullptr},
        {__LINE__, 4, true, kGuid40, kAddress72, kGuid40.substr(0, 33),
         kAddress72.substr(0, 64), nullptr, nullptr},
        // One byte short of the field, or changed inside it: the field's bytes go back.
        {__LINE__, 4, true, kGuid40, kAddress72, kGuid40.substr(0, 32),
         kAddress72.substr(0, 63), "0123456789ABCDEF0123456789ABCDEF0",
         kAddressField},
        {__LINE__, 4, true, kGuid40, kAddress72, altered(kGuid40, 10), altered(kAddress72, 5),
         "0123456789ABCDEF0123456789ABCDEF0", kAddressField},
        {__LINE__, 63, false, kGuid40, kAddress72, altered(kGuid40, 32), altered(kAddress72, 63),
         "0123456789ABCDEF0123456789ABCDEF0", kAddressField},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        // The neighbours' records right before and after the slot's own.
        for (int neighbour : {row.slot - 1, row.slot + 1}) {
            if (neighbour < MAX_CLIENTS)
                admit(neighbour, base);
        }
        const std::string recorded =
            with(with(base, "cl_guid", row.guid), "ip", row.address);
        if (row.at_connect)
            admit(row.slot, recorded);
        change(row.slot, recorded);
        ASSERT_EQ(host->result(), QMM_RESULT_PASS);

        const std::string sent =
            with(with(base, "cl_guid", row.sent_guid), "ip", row.sent_address);
        Pairs back;
        if (row.guid_back)
            back.emplace_back("cl_guid", row.guid_back);
        if (row.address_back)
            back.emplace_back("ip", row.address_back);
        // Not just once: every change is measured against the record afresh.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            change(row.slot, sent);
            if (back.empty()) {
                EXPECT_EQ(host->result(), QMM_RESULT_PASS);
                EXPECT_EQ(host->userinfo[row.slot], sent);
            } else {
                EXPECT_EQ(host->result(), QMM_RESULT_SUPERSEDE);
                EXPECT_EQ(host->userinfo[row.slot], put_back(sent, back));
            }
        }
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
}

// The per-address count compares a bare address of 64 characters or more over the
// field's 64 bytes, a shorter one over its length and then ':' or the field's end.
TEST_F(FullFields, AddressCountReadsNoFurtherThanTheField) {
    const std::string b63(63, 'B'), b64(64, 'B'), b66(66, 'B');
    const struct {
        int line;
        std::vector<std::pair<int, std::string>> held;  // slot, address
        int client;
        std::string address;
        bool refused;  // with sk_maxcon 1: one other slot counted
    } rows[] = {
        // Slot 4 holds the first 64 B's; right behind them, slot 5's record.
        {__LINE__, {{4, b66 + ":1"}, {5, "1.2.3.4:7"}}, 6, b66 + ":2", true},
        {__LINE__, {{4, b66 + ":1"}, {5, "1.2.3.4:7"}}, 6, b64 + "C:2", true},
        {__LINE__, {{4, b66 + ":1"}, {5, "1.2.3.4:7"}}, 6, b63 + ":2", false},
        {__LINE__, {{4, b66 + ":1"}, {5, "1.2.3.4:7"}}, 6, b63, false},
        // Slot 5's record would continue slot 4's into another address.
        {__LINE__, {{4, b64}, {5, "C:9"}}, 6, b64, true},
        {__LINE__, {{4, b64}, {5, ":9"}}, 6, b64 + "C", true},
        // The port's ':' as the field's last byte.
        {__LINE__, {{4, b63 + ":1"}, {5, "1.2.3.4:7"}}, 6, b63 + ":2", true},
        {__LINE__, {{4, b63 + ":1"}, {5, "1.2.3.4:7"}}, 6, b63, true},
        // The last slot, where the table ends.
        {__LINE__, {{63, b66 + ":1"}}, 62, b66 + ":2", true},
        {__LINE__, {{63, b64}}, 62, b63, false},
        {__LINE__, {{63, b64}}, 62, b64 + "C", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line << ": from "
                                        << row.address);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        attach();
        host->set("sv_maxclients", "64");
        for (const auto& h : row.held)
            place(h.first, with(base, "ip", h.second));
        host->set("sk_maxcon", "1");

        host->userinfo[row.client] = with(base, "ip", row.address);
        host->connect(row.client);
        EXPECT_EQ(host->result(), row.refused ? QMM_RESULT_SUPERSEDE : QMM_RESULT_PASS);
        if (row.refused) {
            // The whole bare address as sent, not the record's share of it.
            const std::string bare = row.address.substr(0, row.address.find(':'));
            EXPECT_EQ(host->console,
                      std::vector<std::string>{"shalvek: removed client " +
                                               std::to_string(row.client) +
                                               ", too many connections from ip: " + bare + "\n"});
        }
        EXPECT_TRUE(host->faults.empty()) << join_lines(host->faults);
    }
}

}  // namespace

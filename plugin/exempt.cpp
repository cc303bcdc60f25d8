/*
 * Turns the text of an exemption list into masked address ranges and tests client addresses
 * against them. Exempt_Parse splits the text and hands entries to read_entry, which tries IPv4
 * before IPv6 and stores through keep_ipv4 or keep_ipv6 with the host bits already cleared, so a
 * lookup needs only an AND and a compare. Exempt_Covers answers for one address;
 * Exempt_RangesWithin and Exempt_WithinCovers together answer for the interface ids of one /64.
 * All state lives in the caller's exempt_list_t, which must be parsed or zeroed before it is
 * asked.
 */
#include "exempt.h"

#include <string.h>

namespace {

enum {
    kIpv4Bits = 32,
    kIpv6Bits = 128,
    kMappedBits = 96,  // ::ffff:0:0/96, the IPv4 addresses as IPv6 ones
    // Nothing longer is a valid entry: the longest IPv6 text inet_pton reads and "/128".
    kLongestEntry = ADDRESS_IPV6_LONGEST + 4,
    kLongestPrefix = 3,  // digits
};

// Takes an unsigned char because a byte above 0x7f in a signed char would be negative and count as
// a separator.
bool is_separator(unsigned char c) {
    return c <= ' ' || c == ',';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A prefix length of one to three digits, at most max.
bool read_prefix(const char* text, size_t n, int max, int* bits) {
    if (n == 0 || n > kLongestPrefix)
        return false;
    int value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!is_digit(text[i]))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    if (value > max)
        return false;
    *bits = value;
    return true;
}

// The top bits of a 64-bit half, bits of them (0..64).
uint64_t mask64(int bits) {
    // Both ends are handled apart because shifting a 64-bit value by 64 is undefined, and
    // keep_ipv6 passes bits - 64, which runs from -64 to 64.
    return bits <= 0 ? 0 : bits >= 64 ? ~uint64_t(0) : ~uint64_t(0) << (64 - bits);
}

void keep_ipv4(exempt_list_t* list, uint32_t address, int bits) {
    // The top half of the 64-bit mask: 24 bits give 0xffffff00, and 0 bits give 0 without a 32-bit
    // shift by 32.
    const uint32_t mask = static_cast<uint32_t>(mask64(bits) >> 32);
    list->ipv4[list->ipv4_count] = address & mask;
    list->ipv4_mask[list->ipv4_count] = mask;
    ++list->ipv4_count;
}

void keep_ipv6(exempt_list_t* list, uint64_t high, uint64_t low, int bits) {
    exempt_ipv6_t& range = list->ipv6[list->ipv6_count++];
    range.high_mask = mask64(bits);
    range.low_mask = mask64(bits - 64);
    range.high = high & range.high_mask;
    range.low = low & range.low_mask;
    if (bits > 64)
        list->splits_networks = true;
}

// Reads one entry into the list; false when it is none of the forms.
bool read_entry(const char* entry, size_t n, exempt_list_t* list) {
    if (n > kLongestEntry)
        return false;
    const char* slash = static_cast<const char*>(memchr(entry, '/', n));
    const size_t length = slash ? static_cast<size_t>(slash - entry) : n;
    const char* const prefix = slash ? slash + 1 : entry + n;
    const size_t prefix_length = n - (slash ? length + 1 : length);
    int bits = 0;

    uint32_t ipv4 = 0;
    if (Address_ReadIpv4(entry, length, &ipv4)) {
        if (slash && !read_prefix(prefix, prefix_length, kIpv4Bits, &bits))
            return false;
        keep_ipv4(list, ipv4, slash ? bits : kIpv4Bits);
        return true;
    }

    // Read as the engines' addresses are read, so that an entry and a client's address
    // are one address whenever both spell it; zones and brackets, which only clients
    // carry, are no part of an entry.
    if (memchr(entry, '%', length) || memchr(entry, '[', length) || memchr(entry, ']', length))
        return false;
    address_t address;
    Address_Read(entry, length, &address);
    // Address_Read cuts text that is not IPv6 at its first ':', so the kind must be checked as
    // well as the length.
    if (address.start != 0 || address.length != length ||
        (address.key.kind != ADDRESS_IPV6 && address.key.kind != ADDRESS_MAPPED))
        return false;
    if (slash && !read_prefix(prefix, prefix_length, kIpv6Bits, &bits))
        return false;
    if (!slash)
        bits = kIpv6Bits;
    if (address.key.kind == ADDRESS_IPV6) {
        keep_ipv6(list, address.key.network, address.key.interface_id, bits);
        return true;
    }
    const char* mapped = address.key.ipv4;
    if (!Address_ReadIpv4(mapped, strlen(mapped), &ipv4))
        return false;
    if (bits >= kMappedBits)
        keep_ipv4(list, ipv4, bits - kMappedBits);
    else
        keep_ipv6(list, 0, uint64_t(0xffff) << 32 | ipv4, bits);
    return true;
}

}  // namespace

void Exempt_Parse(const char* text, exempt_list_t* list, exempt_report_t report) {
    memset(list, 0, sizeof *list);
    const char* p = text;
    for (;;) {
        while (*p && is_separator(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            return;
        const char* const entry = p;
        while (*p && !is_separator(static_cast<unsigned char>(*p)))
            ++p;
        const size_t n = static_cast<size_t>(p - entry);
        // Checked before reading, since an entry adds at most one range; this keeps both arrays
        // within bounds. Rejected entries take up no room.
        if (list->ipv4_count + list->ipv6_count == EXEMPT_MAX_RANGES) {
            if (report)
                report(entry, n, 1);
            return;
        }
        if (!read_entry(entry, n, list) && report)
            report(entry, n, 0);
    }
}

bool Exempt_Covers(const exempt_list_t* list, const address_key_t* key, const char* bare,
                   size_t n) {
    if (key->kind == ADDRESS_IPV6) {
        for (int i = 0; i < list->ipv6_count; ++i) {
            const exempt_ipv6_t& range = list->ipv6[i];
            if ((key->network & range.high_mask) == range.high &&
                (key->interface_id & range.low_mask) == range.low)
                return true;
        }
        return false;
    }
    if (list->ipv4_count == 0)
        return false;
    uint32_t address = 0;
    if (key->kind == ADDRESS_MAPPED) {
        if (!Address_ReadIpv4(key->ipv4, strlen(key->ipv4), &address))
            return false;
    } else if (key->kind != ADDRESS_TEXT || !Address_ReadIpv4(bare, n, &address)) {
        return false;
    }
    for (int i = 0; i < list->ipv4_count; ++i) {
        if ((address & list->ipv4_mask[i]) == list->ipv4[i])
            return true;
    }
    return false;
}

// A nonzero low_mask means a prefix beyond 64 bits, whose high half is then a whole network and
// can be compared exactly.
int Exempt_RangesWithin(const exempt_list_t* list, uint64_t network, exempt_ipv6_t* within) {
    int count = 0;
    if (!list->splits_networks)
        return 0;
    for (int i = 0; i < list->ipv6_count; ++i) {
        if (list->ipv6[i].low_mask != 0 && list->ipv6[i].high == network)
            within[count++] = list->ipv6[i];
    }
    return count;
}

// Compares only the low half, so the ranges must come from Exempt_RangesWithin for the same /64.
bool Exempt_WithinCovers(const exempt_ipv6_t* within, int count, uint64_t interface_id) {
    for (int i = 0; i < count; ++i) {
        if ((interface_id & within[i].low_mask) == within[i].low)
            return true;
    }
    return false;
}

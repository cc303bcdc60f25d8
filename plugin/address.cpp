#include "address.h"

#include <string.h>

namespace {

// What a byte is in an IPv6 text: a hex digit's value, or one of these.
constexpr uint8_t kColon = 16, kZone = 17, kDot = 18, kOther = 19;

struct Classes {
    uint8_t of[256];
};

constexpr Classes classify() {
    Classes classes{};
    for (int c = 0; c < 256; ++c) {
        classes.of[c] = c >= '0' && c <= '9'   ? static_cast<uint8_t>(c - '0')
                        : c >= 'a' && c <= 'f' ? static_cast<uint8_t>(c - 'a' + 10)
                        : c >= 'A' && c <= 'F' ? static_cast<uint8_t>(c - 'A' + 10)
                        : c == ':'             ? kColon
                        : c == '%'             ? kZone
                        : c == '.'             ? kDot
                                               : kOther;
    }
    return classes;
}

constexpr Classes kClasses = classify();

// An IPv6 address read the way glibc's inet_pton(AF_INET6) reads one, without the C
// library, whose reader differs from one system to another (Windows' takes "01" in the
// dotted part): groups of one to four hex digits, all eight of them, or fewer with one
// "::" standing for the zero groups left out, the last two of them perhaps a dotted IPv4
// address. The address ends at n, or at a '%' before it, where a zone begins.
bool read_groups(const char* text, size_t n, unsigned char bytes[16]) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + n;
    int count = 0;
    int gap = -1;  // the number of groups before the "::", if there is one
    unsigned c = n ? kClasses.of[*p] : kZone;
    if (c == kColon) {
        if (n < 2 || p[1] != ':')
            return false;
        gap = 0;
        p += 2;
        c = p < end ? kClasses.of[*p] : kZone;
    }
    while (c != kZone) {
        const unsigned char* const group = p;
        unsigned value = 0;
        for (; c < 16; c = ++p < end ? kClasses.of[*p] : kZone)
            value = value << 4 | c;
        if (c == kDot) {
            // The dotted tail: the address ends with it (or with a zone after it), as its
            // last 32 bits.
            const void* zone = memchr(group, '%', static_cast<size_t>(end - group));
            const unsigned char* const tail = zone ? static_cast<const unsigned char*>(zone) : end;
            uint32_t ipv4;
            if (count > 6 ||
                !Address_ReadIpv4(reinterpret_cast<const char*>(group),
                                  static_cast<size_t>(tail - group), &ipv4))
                return false;
            for (int i = 0; i < 4; ++i)
                bytes[2 * count + i] = static_cast<unsigned char>(ipv4 >> (24 - 8 * i));
            count += 2;
            break;
        }
        if (p == group || p - group > 4 || count == 8)
            return false;
        bytes[2 * count] = static_cast<unsigned char>(value >> 8);
        bytes[2 * count + 1] = static_cast<unsigned char>(value);
        ++count;
        if (c == kZone)
            break;
        if (c != kColon || ++p == end)
            return false;
        c = kClasses.of[*p];
        if (c == kColon) {
            if (gap >= 0)
                return false;
            gap = count;
            c = ++p < end ? kClasses.of[*p] : kZone;
        } else if (c == kZone) {
            return false;  // one ':' ends no address
        }
    }
    if (gap < 0)
        return count == 8;
    if (count == 8)
        return false;
    // The groups after the "::" go to the end, zeros where they were.
    const int after = count - gap;
    memmove(bytes + 2 * (8 - after), bytes + 2 * gap, static_cast<size_t>(2 * after));
    memset(bytes + 2 * gap, 0, static_cast<size_t>(2 * (8 - count)));
    return true;
}

// Eight bytes of an address, the first highest.
uint64_t read_u64(const unsigned char* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | bytes[i];
    return value;
}

char* put_decimal(char* to, unsigned byte) {
    if (byte >= 100)
        *to++ = static_cast<char>('0' + byte / 100);
    if (byte >= 10)
        *to++ = static_cast<char>('0' + byte / 10 % 10);
    *to++ = static_cast<char>('0' + byte % 10);
    return to;
}

// Whether the n characters at text are an IPv6 address, a zone after it aside; if so,
// its key.
bool read_ipv6(const char* text, size_t n, address_key_t* key) {
    unsigned char bytes[16];
    if (!read_groups(text, n, bytes))
        return false;

    static const unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
        key->kind = ADDRESS_MAPPED;
        char* p = key->ipv4;
        for (int i = 12; i < 16; ++i) {
            if (i > 12)
                *p++ = '.';
            p = put_decimal(p, bytes[i]);
        }
        *p = '\0';
        return true;
    }
    key->kind = ADDRESS_IPV6;
    key->network = read_u64(bytes);
    key->interface_id = read_u64(bytes + 8);
    return true;
}

}  // namespace

bool Address_ReadIpv4(const char* text, size_t n, uint32_t* address) {
    const char* p = text;
    const char* const end = text + n;
    uint32_t value = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (p == end || *p++ != '.'))
            return false;
        const char* const digits = p;
        unsigned number = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 4)
            number = number * 10 + static_cast<unsigned>(*p++ - '0');
        const ptrdiff_t length = p - digits;
        if (length == 0 || length > 3 || number > 255 || (length > 1 && *digits == '0'))
            return false;
        value = value << 8 | number;
    }
    if (p != end)
        return false;
    *address = value;
    return true;
}

void Address_Read(const char* value, size_t length, address_t* address) {
    memset(address, 0, sizeof *address);
    if (length == 0)
        return;
    if (value[0] == '[') {
        const char* inside = value + 1;
        const char* close = static_cast<const char*>(memchr(inside, ']', length - 1));
        const size_t n = close ? static_cast<size_t>(close - inside) : length - 1;
        if (read_ipv6(inside, n, &address->key)) {
            address->start = 1;
            address->length = n;
            return;
        }
    }
    const char* colon = static_cast<const char*>(memchr(value, ':', length));
    if (colon && value[0] != '[' &&
        memchr(colon + 1, ':', length - static_cast<size_t>(colon + 1 - value)) &&
        read_ipv6(value, length, &address->key)) {
        address->length = length;
        return;
    }
    // IPv4 and all else: up to the port, as ET 2.60b's addresses have always been read.
    address->key.kind = ADDRESS_TEXT;
    address->length = colon ? static_cast<size_t>(colon - value) : length;
}

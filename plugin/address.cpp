#include "address.h"

#include <arpa/inet.h>
#include <string.h>

namespace {

// Nothing longer reads as IPv6: eight groups of at most four hex digits, or six and a
// dotted IPv4 address of at most 15 characters, "ffff:ffff:ffff:ffff:ffff:ffff:" and
// "255.255.255.255" (inet_pton takes no leading zeros in the dotted part).
enum { kLongestIpv6 = 45 };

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
    const char* zone = static_cast<const char*>(memchr(text, '%', n));
    if (zone)
        n = static_cast<size_t>(zone - text);
    if (n > kLongestIpv6)
        return false;
    char terminated[kLongestIpv6 + 1];
    memcpy(terminated, text, n);
    terminated[n] = '\0';
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, terminated, bytes) != 1)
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
    uint64_t network = 0;
    for (int i = 0; i < 8; ++i)
        network = network << 8 | bytes[i];
    key->network = network;
    return true;
}

}  // namespace

void Address_Read(const char* value, size_t length, address_t* address) {
    memset(address, 0, sizeof *address);
    if (length == 0)
        return;
    const char* colon = static_cast<const char*>(memchr(value, ':', length));
    if (value[0] == '[') {
        const char* inside = value + 1;
        const char* close = static_cast<const char*>(memchr(inside, ']', length - 1));
        const size_t n = close ? static_cast<size_t>(close - inside) : length - 1;
        if (read_ipv6(inside, n, &address->key)) {
            address->start = 1;
            address->length = n;
            return;
        }
    } else if (colon && memchr(colon + 1, ':', length - static_cast<size_t>(colon + 1 - value))) {
        if (read_ipv6(value, length, &address->key)) {
            address->length = length;
            return;
        }
    }
    // IPv4 and all else: up to the port, as ET 2.60b's addresses have always been read.
    address->key.kind = ADDRESS_TEXT;
    address->length = colon ? static_cast<size_t>(colon - value) : length;
}

// Client addresses as the engines write them into the user-info's "ip" value:
//   203.0.113.7:27960                   ET 2.60b and every engine over IPv4
//   [2a02:8108:1234:5678::1]:27960      ioquake3-lineage engines (ET:Legacy) over IPv6
//   2a02:8108:1234:5678::1              Quake3e-lineage engines: no brackets, no port
//   fe80::1%eth0                        a link-local address with its zone
//   [::ffff:203.0.113.7]:27960          an IPv4 client on a dual-stack socket
//   localhost                           a client on the server's own machine
//
// This unit knows nothing of the host: plain functions over a text and its length, so
// it can be tested and fuzzed on its own.
#ifndef SHALVEK_ADDRESS_H
#define SHALVEK_ADDRESS_H

#include <stddef.h>
#include <stdint.h>

// How the per-address count compares an address with the others.
typedef enum {
    ADDRESS_NONE = 0,  // an empty value: no address, counted with nothing
    ADDRESS_TEXT,      // IPv4 and whatever does not read as IPv6: its bare text, as is
    ADDRESS_IPV6,      // by its first 64 bits, one subscriber's network
    ADDRESS_MAPPED,    // an IPv4-mapped IPv6 address: as the IPv4 text it stands for
} address_kind_t;

enum {
    ADDRESS_IPV4_SIZE = 16,  // "255.255.255.255" and its terminator
    // Nothing longer reads as IPv6: eight groups of at most four hex digits, or six and
    // a dotted IPv4 address of at most 15 characters, "ffff:ffff:ffff:ffff:ffff:ffff:"
    // and "255.255.255.255" (inet_pton takes no leading zeros in the dotted part).
    ADDRESS_IPV6_LONGEST = 45,
};

// What the count needs of one address, worked out once when it is recorded.
typedef struct {
    address_kind_t kind;
    uint64_t network;              // ADDRESS_IPV6: the first 64 bits, the first byte highest
    uint64_t interface_id;         // ADDRESS_IPV6: the last 64 bits, for exemptions
                                   //   narrower than a /64
    char ipv4[ADDRESS_IPV4_SIZE];  // ADDRESS_MAPPED: the IPv4 address in dotted decimal
} address_key_t;

// An "ip" value read.
typedef struct {
    size_t start;  // the bare address, the address without brackets or port: the
    size_t length; //   length characters of the value from start on
    address_key_t key;
} address_t;

// Reads the length characters of value (no NUL among them; none needed after them).
//
// The bare address: a value that begins with '[' and holds an IPv6 address up to the
// first ']' after it (up to its end when there is none) is that address; a value with
// two or more ':' that is an IPv6 address as a whole is the whole value; anything else
// is the value up to its first ':', the port cut off. An IPv6 address is a text that
// glibc's inet_pton(AF_INET6) reads once a zone ("%eth0") is dropped, on every system
// (the unit reads it itself); a zone stays part of the bare address. A text that only looks like one of the IPv6 forms is cut at its first
// ':' like any other.
//
// The key: ADDRESS_NONE for an empty value; ADDRESS_MAPPED for ::ffff:a.b.c.d (in any
// spelling inet_pton reads); ADDRESS_IPV6 for any other IPv6 address; ADDRESS_TEXT for
// the rest, whose bare address is compared as text. The fields a kind does not use are
// zero.
void Address_Read(const char* value, size_t length, address_t* address);

// The n characters at text as a dotted IPv4 address, as inet_pton(AF_INET) reads it:
// four numbers of 0..255, each one to three digits without a leading zero. The first
// number is the highest byte of *address.
bool Address_ReadIpv4(const char* text, size_t n, uint32_t* address);

#endif

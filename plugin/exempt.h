// The addresses an admin exempts from the per-address limit (sk_maxcon_exempt): a list
// of IPv4 and IPv6 ranges, read from the setting's text and asked of client addresses.
//
// Like the address unit it knows nothing of the host: plain functions over texts and
// keys, so it can be tested and fuzzed on its own. A bad entry is handed to the report
// function the caller gives, which prints it.
#ifndef SHALVEK_EXEMPT_H
#define SHALVEK_EXEMPT_H

#include <stddef.h>
#include <stdint.h>

#include "address.h"

enum { EXEMPT_MAX_RANGES = 32 };  // entries kept from one text; the rest is ignored

typedef struct {
    uint64_t high, low;            // the first address of the range, the host bits zero
    uint64_t high_mask, low_mask;  // the prefix
} exempt_ipv6_t;

// A list read from one text. Zero is the empty list.
typedef struct {
    int ipv4_count;
    int ipv6_count;  // ipv4_count + ipv6_count <= EXEMPT_MAX_RANGES
    bool splits_networks;  // an IPv6 range is narrower than a /64
    uint32_t ipv4[EXEMPT_MAX_RANGES];       // the first address, the host bits zero
    uint32_t ipv4_mask[EXEMPT_MAX_RANGES];  // the prefix
    exempt_ipv6_t ipv6[EXEMPT_MAX_RANGES];
} exempt_list_t;

// Called for each entry ignored, with the n characters of the entry as written (no NUL
// among them, none after them); the_rest is 1 for the entry found when the list was
// already full, after which nothing more is read.
typedef void (*exempt_report_t)(const char* entry, size_t n, int the_rest);

// Reads text (terminated, any length) into *list, replacing what it held. Entries are
// separated by spaces, commas and any other character below '!'. An entry is
//   a.b.c.d or a.b.c.d/n, n from 0 to 32: four decimal numbers 0..255 without leading
//     zeros (the dotted form inet_pton reads);
//   an IPv6 address in any spelling inet_pton(AF_INET6) reads, or one with /n, n from 0
//     to 128 (no zone, no brackets).
// n is one to three decimal digits; the bits beyond it are ignored. An IPv6 range
// within ::ffff:0:0/96 is kept as the IPv4 range it stands for, since IPv4-mapped
// clients count as IPv4 ones. Anything else is ignored and reported; so is the entry
// after the first EXEMPT_MAX_RANGES kept, with the_rest set, and nothing after it is
// read. report may be null.
void Exempt_Parse(const char* text, exempt_list_t* list, exempt_report_t report);

// Whether the list covers the address of a key, whose bare address is the n
// characters at bare: an IPv4 address (ADDRESS_TEXT in the dotted form above, or
// ADDRESS_MAPPED) by the IPv4 ranges, an IPv6 address by the IPv6 ranges. Other texts
// lie in no range.
bool Exempt_Covers(const exempt_list_t* list, const address_key_t* key, const char* bare,
                   size_t n);

// The ranges narrower than a /64 that lie within the given /64, copied into within
// (room for EXEMPT_MAX_RANGES); returns how many. With none, the /64's addresses are all
// exempt or none of them; with some, an interface id in the /64 is exempt when
// Exempt_WithinCovers says so.
int Exempt_RangesWithin(const exempt_list_t* list, uint64_t network, exempt_ipv6_t* within);
bool Exempt_WithinCovers(const exempt_ipv6_t* within, int count, uint64_t interface_id);

#endif

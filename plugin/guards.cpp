// shalvek's guards: the settings, the per-client tables and the event filter, the same
// behind every host.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "address.h"
#include "et.h"
#include "exempt.h"
#include "guards.h"
#include "host.h"
#include "info.h"

// What the plugin is, for every host's record and the banner. The version is written
// here once; the build reads it from this line.
const char kPluginName[] = "shalvek";
const char kPluginVersion[] = "1.0.8";
const char kPluginDescription[] =
    "Guards ET (Wolfenstein: Enemy Territory) servers against connection floods, forged "
    "GUIDs and addresses, name and team change spam and crashing commands (released "
    "2026-12-22)";
const char kPluginAuthor[] = "Dravik";
const char kPluginUrl[] = "https://dravik.example.org/shalvek";

// ---------------------------------------------------------------------------------------
// Settings, registered at attach and read afresh at every use, so that an operator's
// change takes effect at the next event. All but the last are numbers; the last is a
// list of addresses.

static const char SK_USERINFO[] = "sk_userinfo";
static const char SK_WS[] = "sk_ws";
static const char SK_TEAMCHANGES[] = "sk_teamchanges";
static const char SK_NAMECHANGES[] = "sk_namechanges";
static const char SK_CALLVOTE[] = "sk_callvote";
static const char SK_MAXCON[] = "sk_maxcon";
static const char SK_MAXCON_EXEMPT[] = "sk_maxcon_exempt";
static const char SV_MAXCLIENTS[] = "sv_maxclients";  // the engine's own, never registered

static const struct {
    const char* name;
    const char* default_value;
} kSettings[] = {
    {SK_USERINFO, "1"},    {SK_WS, "1"},       {SK_TEAMCHANGES, "3"},
    {SK_NAMECHANGES, "0"}, {SK_CALLVOTE, "1"}, {SK_MAXCON, "3"},
    {SK_MAXCON_EXEMPT, ""},
};

// ---------------------------------------------------------------------------------------
// Texts and limits of the guards.

static const char kBanner[] = "[shalvek] %s v%s by %s\n";
static const char kInvalidIpReport[] = "shalvek: removed client %d, invalid ip, possible flood\n";
static const char kTooManyReport[] =
    "shalvek: removed client %d, too many connections from ip: %s\n";
static const char kWsReport[] = "shalvek: Client %d attempted to crash server with /ws\n";
static const char kCallvoteReport[] =
    "shalvek: Client %d attempted to exploit callvote bug with command:\n%s\n";
static const char kExemptIgnored[] = "shalvek: sk_maxcon_exempt: ignoring \"%s\"\n";
static const char kExemptIgnoredRest[] =
    "shalvek: sk_maxcon_exempt: ignoring \"%s\" and the rest: more than 32 entries\n";
static_assert(EXEMPT_MAX_RANGES == 32, "the report names the number of entries kept");
static const char kInvalidIpText[] = "You are connecting from an invalid IP address";
static const char kTooManyText[] = "There are too many connections from your IP";

// The user-info keys both guards read, in one walk over the text.
static const info_key_t kIdentityKeys[] = {
    INFO_KEY("cl_guid"),
    INFO_KEY("ip"),
    INFO_KEY("name"),
};
enum { GUID, IP, NAME, IDENTITY_KEYS };
static_assert(int{IDENTITY_KEYS} <= int{INFO_FIND_MAX}, "one walk finds them all");

static const char kLocalhost[] = "localhost";
static const char kUnsetGuid[] = "LaQ";  // what a client without a GUID of its own sends

static const uint32_t kBurstWindowMs = 10000;
static const long kWsMin = 0;
static const long kWsMax = 1000;
static const int kCommandNameSize = 10;  // the longest name compared is "callvote"
static const int kWsArgSize = 20;

// ---------------------------------------------------------------------------------------
// Per-client tables, zero at load, indexed by client number. Attach and detach leave
// them alone; a connect resets the counters, a disconnect empties the texts.

enum {
    GUID_FIELD = 33,  // a 32-character GUID and its terminator
    IP_FIELD = 64,    // the longest IPv6 address in brackets with a port (53 characters),
                      // and room for a zone
    NAME_FIELD = MAX_INFO_STRING,
};

static char names[MAX_CLIENTS][NAME_FIELD];
static char guids[MAX_CLIENTS][GUID_FIELD];
static char ips[MAX_CLIENTS][IP_FIELD];
static address_key_t ipkeys[MAX_CLIENTS];  // what the per-address count needs of ips
static uint64_t mapped_slots;               // bit c: slot c's address is IPv4-mapped
static uint32_t lastchange[MAX_CLIENTS];
static int8_t changes[MAX_CLIENTS];
static uint32_t lastnamechange[MAX_CLIENTS];
static int8_t namechanges[MAX_CLIENTS];

// ---------------------------------------------------------------------------------------
// The host's answers, in the guards' words.

static int32_t setting(const char* name) {
    return host_setting(name);
}

static intptr_t pass(intptr_t value = 1) {
    return host_pass(value);
}

static intptr_t supersede(intptr_t value = 1) {
    return host_supersede(value);
}

// ---------------------------------------------------------------------------------------
// Text fields. A field holds its text with a terminator when it fits; a longer text
// fills the whole field without one, so every reader bounds itself by the field width.

// A value found in the user-info, as a terminated text of its own, cut to size - 1.
// Returns its length.
static size_t copy_value(char* to, const info_found_t& found, size_t size) {
    const size_t n = found.length < size - 1 ? found.length : size - 1;
    memcpy(to, found.value, n);
    to[n] = '\0';
    return n;
}

// Whether a text of length n differs from a field of the given width, read up to its
// terminator or its width: strncmp(text, field, width) != 0, with the length known.
static bool differs(const char* text, size_t n, const char* field, size_t width) {
    return memcmp(text, field, n < width ? n + 1 : width) != 0;
}

static void store_field(char* field, const char* text, size_t width) {
    const size_t n = strnlen(text, width);
    memcpy(field, text, n);
    if (n < width)
        field[n] = '\0';
}

// A terminated copy of a field, for handing to functions that read up to a NUL.
static const char* field_text(char* to, const char* field, size_t width) {
    const size_t n = strnlen(field, width);
    memcpy(to, field, n);
    to[n] = '\0';
    return to;
}

// Whether a recorded address, read up to its port, is the given bare address. A full
// field compares over its width only: it holds no more of the address than that. Only
// for addresses compared as text, whose bare address is what comes before the first ':'.
static bool same_bare_address(const char* field, const char* bare, size_t n) {
    if (n >= IP_FIELD)
        return memcmp(field, bare, IP_FIELD) == 0;
    // Addresses of one network share their first digits and differ in their last ones,
    // so they are compared from the end: the port separator, then the digits back to
    // the first. Most stored addresses are told apart at the first byte looked at.
    if (field[n] != ':' && field[n] != '\0')
        return false;
    for (size_t k = n; k > 0; --k) {
        if (field[k - 1] != bare[k - 1])
            return false;
    }
    return true;
}

// Records slot c's address: the value as the user-info guard holds it, and its key,
// worked out here once so that a connect compares each slot's key as it stands.
static void record_address(int32_t c, const char* ip, const address_key_t& key) {
    store_field(ips[c], ip, IP_FIELD);
    ipkeys[c] = key;
    const uint64_t bit = uint64_t(1) << c;
    mapped_slots = key.kind == ADDRESS_MAPPED ? mapped_slots | bit : mapped_slots & ~bit;
}

// Empties slot c's address: its key with it, so that the slot counts for no address
// until the next record (a stale bit in mapped_slots then finds an empty IPv4 text).
static void forget_address(int32_t c) {
    ips[c][0] = '\0';
    ipkeys[c] = address_key_t();
    mapped_slots &= ~(uint64_t(1) << c);
}

// Empties slot c's three texts, as a client that leaves them: the counters wait for the
// slot's next connect.
static void forget_slot(int32_t c) {
    guids[c][0] = '\0';
    forget_address(c);
    names[c][0] = '\0';
}

// How many of the slots below bound hold an IPv6 address of the given /64. Every other
// key holds network 0, so unless the address is in ::/64 the network alone tells. Kept
// out of ClientConnect, whose locals would otherwise take the loop's registers on i386.
__attribute__((noinline)) static int32_t count_network(uint64_t network, int32_t bound) {
    int32_t count = 0;
    if (network == 0) {
        for (int32_t i = 0; i < bound; ++i)
            count += ipkeys[i].network == 0 && ipkeys[i].kind == ADDRESS_IPV6;
        return count;
    }
    for (int32_t i = 0; i < bound; ++i)
        count += ipkeys[i].network == network;
    return count;
}

// How many of the slots below bound hold the given bare address (terminated, n
// characters) of an address compared as text, or the IPv4 address an IPv4-mapped one
// stands for, so that the two count together.
static int32_t count_text(const char* bare, size_t n, int32_t bound) {
    int32_t count = 0;
    // The text tells most slots apart at its first byte looked at; only a slot whose
    // text matches is asked whether it is compared as text at all.
    for (int32_t i = 0; i < bound; ++i) {
        if (same_bare_address(ips[i], bare, n) && ipkeys[i].kind == ADDRESS_TEXT)
            ++count;
    }
    // The mapped slots, seldom any, by their IPv4 text.
    if (n >= ADDRESS_IPV4_SIZE || bound <= 0)
        return count;
    uint64_t mapped = mapped_slots;
    if (bound < MAX_CLIENTS)
        mapped &= (uint64_t(1) << bound) - 1;
    for (; mapped; mapped &= mapped - 1) {
        if (memcmp(ipkeys[__builtin_ctzll(mapped)].ipv4, bare, n + 1) == 0)
            ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// The exemptions from the per-address limit: the text of sk_maxcon_exempt last read
// into the list, and that list. Both are empty at load, as the setting's default is, so
// a server that sets nothing never parses anything.

static char exempt_text[MAX_CVAR_VALUE_STRING];
static exempt_list_t exempt_list;

// Names an ignored entry on the console. An entry is part of a setting's text, so its
// copy is never cut here, and its report fits either host's formatter whole.
static void report_ignored(const char* entry, size_t n, int the_rest) {
    char text[MAX_CVAR_VALUE_STRING];
    const size_t kept = n < sizeof text - 1 ? n : sizeof text - 1;
    memcpy(text, entry, kept);
    text[kept] = '\0';
    host_print(host_format_text(the_rest ? kExemptIgnoredRest : kExemptIgnored, text));
}

// The list in force now: the setting read afresh, and parsed again only when its text
// is not the one last parsed, so that a list that stays as it is costs a comparison.
static const exempt_list_t* exemptions() {
    char text[MAX_CVAR_VALUE_STRING];
    host_string_setting(SK_MAXCON_EXEMPT, text, sizeof text);
    if (strcmp(text, exempt_text) != 0) {
        memcpy(exempt_text, text, strlen(text) + 1);
        Exempt_Parse(text, &exempt_list, report_ignored);
    }
    return &exempt_list;
}

// count_network for a list with ranges narrower than a /64: the slots of the /64 that
// the list does not exempt. Only the ranges within the /64 can exempt some of its slots
// and not the others, and only those are asked of each slot, so a flood from one /64
// costs little more for a long list. Kept out of ClientConnect for its table's sake.
__attribute__((noinline)) static int32_t count_network_unexempt(const exempt_list_t* list,
                                                                uint64_t network,
                                                                int32_t bound) {
    exempt_ipv6_t within[EXEMPT_MAX_RANGES];
    const int ranges = Exempt_RangesWithin(list, network, within);
    if (ranges == 0)
        return count_network(network, bound);
    int32_t count = 0;
    if (ranges == 1) {
        // The usual case, one exempt address or range in the /64: kept in registers.
        const uint64_t low = within[0].low, mask = within[0].low_mask;
        for (int32_t i = 0; i < bound; ++i) {
            count += ipkeys[i].network == network && ipkeys[i].kind == ADDRESS_IPV6 &&
                     (ipkeys[i].interface_id & mask) != low;
        }
        return count;
    }
    for (int32_t i = 0; i < bound; ++i) {
        if (ipkeys[i].network == network && ipkeys[i].kind == ADDRESS_IPV6 &&
            !Exempt_WithinCovers(within, ranges, ipkeys[i].interface_id))
            ++count;
    }
    return count;
}

// Whether the command is name (lower case), whole and without regard to letter case.
// Most commands are none of the guarded few, and their first letter tells so without a
// call into the C library.
static bool is_command(const char* command, const char* name) {
    return (command[0] | 0x20) == name[0] && strcasecmp(command, name) == 0;
}

static int8_t grow(int8_t counter) {
    // Within its 8 bits: after 127 comes -128, which is how a limit of 128 or more
    // ends up never reached.
    return static_cast<int8_t>(static_cast<uint8_t>(counter) + 1u);
}

// ---------------------------------------------------------------------------------------
// Client connect: no address, or one address on too many slots, is refused.

static intptr_t ClientConnect(int32_t c) {
    char userinfo[MAX_INFO_STRING];
    char guid[MAX_INFO_STRING];
    char ip[MAX_INFO_STRING];
    host_get_userinfo(c, userinfo, sizeof userinfo);
    info_found_t found[IDENTITY_KEYS];
    Info_FindSizedKeys(userinfo, kIdentityKeys, IDENTITY_KEYS, found);
    copy_value(guid, found[GUID], sizeof guid);
    const size_t iplen = copy_value(ip, found[IP], sizeof ip);

    // The engine replaces only the first "ip" pair a client sent with the true address
    // and appends it, so a second pair means the first one is forged.
    if (!ip[0] || found[IP].count > 1) {
        host_print(host_format_client(kInvalidIpReport, c));
        return supersede(reinterpret_cast<intptr_t>(kInvalidIpText));
    }

    lastchange[c] = 0;
    changes[c] = 0;
    lastnamechange[c] = 0;
    namechanges[c] = 0;
    if (strcmp(guid, kUnsetGuid) != 0)
        store_field(guids[c], guid, GUID_FIELD);
    // The name the client comes with: no user-info event brings it, as the mod reads it
    // at connect itself, so the first event the guard sees is already a rename.
    copy_value(names[c], found[NAME], NAME_FIELD);
    address_t address;
    Address_Read(ip, iplen, &address);
    record_address(c, ip, address.key);

    char* bare = ip + address.start;
    const size_t n = address.length;
    bare[n] = '\0';

    const int32_t maxcon = setting(SK_MAXCON);
    if (maxcon == 0)
        return pass();
    int32_t bound = setting(SV_MAXCLIENTS);
    if (bound > MAX_CLIENTS)
        bound = MAX_CLIENTS;

    const exempt_list_t* exempt = exemptions();

    int32_t count = 0;
    // "localhost" and every leading part of it, the empty text included, is exempt, and
    // so is every address the admin's list covers. An IPv6 address counts with the
    // others of its /64 that the list does not exempt, an IPv4-mapped one as the IPv4
    // address it stands for. Slots of one IPv4 address are all exempt or none.
    if (strncmp(bare, kLocalhost, n) != 0 && !Exempt_Covers(exempt, &address.key, bare, n)) {
        if (address.key.kind == ADDRESS_IPV6 && exempt->splits_networks)
            count = count_network_unexempt(exempt, address.key.network, bound);
        else if (address.key.kind == ADDRESS_IPV6)
            count = count_network(address.key.network, bound);
        else if (address.key.kind == ADDRESS_MAPPED)
            count = count_text(address.key.ipv4, strlen(address.key.ipv4), bound);
        else
            count = count_text(bare, n, bound);
    }
    if (count <= maxcon)
        return pass();
    host_print(host_format_client_text(kTooManyReport, c, bare));
    // The engine frees the slot of a connect it refuses without a disconnect: left
    // recorded, the refused client would go on counting against its address, and its
    // GUID against the slot's next client.
    forget_slot(c);
    return supersede(reinterpret_cast<intptr_t>(kTooManyText));
}

// ---------------------------------------------------------------------------------------
// User-info changed: GUID and address held to the record, name bursts damped.

// Puts key back to value as the only pair of that key: a pair left behind would still be
// the one the game reads first. A value the info-string functions refuse leaves the
// user-info exactly as it was. count is the number of pairs of key the user-info holds,
// or -1 when that is not known. Info_SetValueForKey takes out the first pair itself, so
// only the others are removed here; it refuses just what Info_Validate refuses, since a
// recorded value, read as a value, holds no backslash.
static void put_back(char* userinfo, const char* key, const char* value, int count) {
    if ((count < 0 || count > 1) && Info_Validate(value)) {
        if (count < 0)
            count = Info_CountKey(userinfo, key);
        for (int i = 1; i < count; ++i)
            Info_RemoveKey(userinfo, key);
    }
    Info_SetValueForKey(userinfo, key, value);
}

static intptr_t ClientUserinfoChanged(int32_t c) {
    if (setting(SK_USERINFO) == 0 && setting(SK_NAMECHANGES) == 0)
        return pass();

    char userinfo[MAX_INFO_STRING];
    char guid[MAX_INFO_STRING];
    char ip[MAX_INFO_STRING];
    char name[MAX_INFO_STRING];
    host_get_userinfo(c, userinfo, sizeof userinfo);
    info_found_t found[IDENTITY_KEYS];
    // The pair counts stay true through the put-backs below, which take out and append
    // whole pairs, unless the user-info ends inside a key: the first pair appended would
    // make that key's text a pair, so then each put-back counts afresh.
    const bool counts_hold =
        Info_FindSizedKeys(userinfo, kIdentityKeys, IDENTITY_KEYS, found) != 0;
    const size_t guidlen = copy_value(guid, found[GUID], sizeof guid);
    const size_t iplen = copy_value(ip, found[IP], sizeof ip);
    const size_t namelen = copy_value(name, found[NAME], sizeof name);
    auto pairs = [&](int k) { return counts_hold ? found[k].count : -1; };

    if (!guids[c][0])
        store_field(guids[c], guid, GUID_FIELD);
    if (!ips[c][0]) {
        address_t address;
        Address_Read(ip, iplen, &address);
        record_address(c, ip, address.key);
    }
    if (!names[c][0])
        store_field(names[c], name, NAME_FIELD);

    bool changed = false;

    const int32_t limit = setting(SK_NAMECHANGES);
    if (limit > 0 && differs(name, namelen, names[c], NAME_FIELD)) {
        const uint32_t now = host_milliseconds();
        if (now - lastnamechange[c] > kBurstWindowMs) {
            lastnamechange[c] = now;
            namechanges[c] = 1;
        } else if (namechanges[c] < limit) {
            lastnamechange[c] = now;
            namechanges[c] = grow(namechanges[c]);
        } else {
            put_back(userinfo, "name", names[c], pairs(NAME));
            changed = true;
        }
    }

    if (setting(SK_USERINFO) != 0 && differs(guid, guidlen, guids[c], GUID_FIELD)) {
        char recorded[GUID_FIELD + 1];
        put_back(userinfo, "cl_guid", field_text(recorded, guids[c], GUID_FIELD), pairs(GUID));
        changed = true;
    }

    if (setting(SK_USERINFO) != 0 && differs(ip, iplen, ips[c], IP_FIELD)) {
        char recorded[IP_FIELD + 1];
        put_back(userinfo, "ip", field_text(recorded, ips[c], IP_FIELD), pairs(IP));
        changed = true;
    }

    if (!changed)
        return pass();
    host_set_userinfo(c, userinfo);
    return supersede();
}

// ---------------------------------------------------------------------------------------
// Client disconnect: the slot's texts are emptied, its counters wait for the next connect.

static intptr_t ClientDisconnect(int32_t c) {
    forget_slot(c);
    return pass();
}

// ---------------------------------------------------------------------------------------
// Client command: ws out of range, callvote with a line break, team beyond the burst.

static intptr_t ClientCommand(int32_t c) {
    char command[kCommandNameSize];
    host_argv(0, command, sizeof command);

    if (setting(SK_WS) != 0 && is_command(command, "ws")) {
        char arg[kWsArgSize];
        host_argv(1, arg, sizeof arg);
        // strtol saturates at the ends of long; whether long is 32 or 64 bits, a value
        // beyond the 32-bit range falls on the same side of 0..1000.
        const long weapon = strtol(arg, nullptr, 10);
        if (weapon > kWsMax || weapon < kWsMin) {
            host_print(host_format_client(kWsReport, c));
            return supersede();
        }
        return pass();
    }

    if (setting(SK_CALLVOTE) != 0 && is_command(command, "callvote")) {
        const int32_t n = host_argc();
        char arg[MAX_COMMAND_LINE];
        for (int32_t i = 1; i < n; ++i) {
            host_argv(i, arg, sizeof arg);
            if (strchr(arg, '\n') || strchr(arg, '\r')) {
                host_print(host_format_client_text(kCallvoteReport, c, arg));
                return supersede();
            }
        }
        return pass();
    }

    const int32_t limit = setting(SK_TEAMCHANGES);
    if (limit <= 0 || !is_command(command, "team"))
        return pass();
    const uint32_t now = host_milliseconds();
    if (now - lastchange[c] > kBurstWindowMs) {
        lastchange[c] = now;
        changes[c] = 1;
        return pass();
    }
    if (changes[c] >= limit)
        return supersede();
    lastchange[c] = now;
    changes[c] = grow(changes[c]);
    return pass();
}

// Joins a client command's arguments from start on with single spaces. Kept for the
// module's callers to come; the guards read arguments one at a time. An entry point's
// linkage lets a test build export it; the release's export list keeps it inside.
static char line[MAX_COMMAND_LINE];

QMM_EXPORT const char* QMM_ConcatArgs(int32_t start) {
    const int32_t n = host_argc();
    size_t p = 0;
    char arg[MAX_COMMAND_LINE];
    for (int32_t i = start; i < n; ++i) {
        host_argv(i, arg, sizeof arg);
        const size_t k = strlen(arg);
        if (p + k > sizeof line - 2)
            break;
        memcpy(line + p, arg, k);
        p += k;
        if (i != n - 1)
            line[p++] = ' ';
    }
    line[p] = '\0';
    return line;
}

// ---------------------------------------------------------------------------------------
// What the front-ends call.

void Guards_Attach(void) {
    Info_SetPrint(host_print);
    host_print(host_format_banner(kBanner, kPluginName, kPluginVersion, kPluginAuthor));
    for (const auto& s : kSettings)
        host_register_setting(s.name, s.default_value);
}

intptr_t Guards_Event(intptr_t event, intptr_t client) {
    switch (event) {
    case GAME_CLIENT_CONNECT:
    case GAME_CLIENT_USERINFO_CHANGED:
    case GAME_CLIENT_DISCONNECT:
    case GAME_CLIENT_COMMAND:
        break;
    default:
        return pass();
    }
    // The engine only ever sends 0..63; anything else would index outside the tables,
    // so it goes to the game module untouched.
    if (client < 0 || client >= MAX_CLIENTS)
        return pass();
    const int32_t c = static_cast<int32_t>(client);
    switch (event) {
    case GAME_CLIENT_CONNECT:
        return ClientConnect(c);
    case GAME_CLIENT_USERINFO_CHANGED:
        return ClientUserinfoChanged(c);
    case GAME_CLIENT_DISCONNECT:
        return ClientDisconnect(c);
    default:
        return ClientCommand(c);
    }
}

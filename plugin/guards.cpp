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
// change takes effect at the next event. The seventh is a list of addresses, the others
// are numbers.

static const char SK_USERINFO[] = "sk_userinfo";
static const char SK_WS[] = "sk_ws";
static const char SK_TEAMCHANGES[] = "sk_teamchanges";
static const char SK_NAMECHANGES[] = "sk_namechanges";
static const char SK_CALLVOTE[] = "sk_callvote";
static const char SK_MAXCON[] = "sk_maxcon";
static const char SK_MAXCON_EXEMPT[] = "sk_maxcon_exempt";
static const char SK_PASSWORDTRIES[] = "sk_passwordtries";
static const char SK_PASSWORDWINDOW[] = "sk_passwordwindow";  // seconds
static const char SK_FLOODBURST[] = "sk_floodburst";
static const char SK_FLOODWAIT[] = "sk_floodwait";            // milliseconds
static const char SK_USERINFOBURST[] = "sk_userinfoburst";
static const char SK_USERINFOWAIT[] = "sk_userinfowait";      // milliseconds
static const char SV_MAXCLIENTS[] = "sv_maxclients";  // the engine's own, never registered

static const struct {
    const char* name;
    const char* default_value;
} kSettings[] = {
    {SK_USERINFO, "1"},    {SK_WS, "1"},       {SK_TEAMCHANGES, "3"},
    {SK_NAMECHANGES, "0"}, {SK_CALLVOTE, "1"}, {SK_MAXCON, "3"},
    {SK_MAXCON_EXEMPT, ""}, {SK_PASSWORDTRIES, "3"}, {SK_PASSWORDWINDOW, "600"},
    {SK_FLOODBURST, "6"},   {SK_FLOODWAIT, "1000"},  {SK_USERINFOBURST, "5"},
    {SK_USERINFOWAIT, "1000"},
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
static const char kImwsReport[] = "shalvek: Client %d attempted to crash server with /imws\n";
static const char kRefReport[] =
    "shalvek: Client %d attempted to exploit ref bug with command:\n%s\n";
static const char kPasswordReport[] =
    "shalvek: Client %d attempted too many passwords from ip: %s\n";
static const char kFloodReport[] = "shalvek: Client %d is flooding commands\n";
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
static const long kImwsMin = 0;  // imws names a client slot
static const long kImwsMax = MAX_CLIENTS - 1;
// The longest name compared has 10 characters ("say_teamnl"); a longer name arrives cut
// to 11, which is still longer than every name, so a cut name matches none.
static const int kCommandNameSize = 12;
static const int kWsArgSize = 20;
// The longest referee command has 14 characters ("shuffleteamsxp"): cut to 15, a longer
// argument matches none.
static const int kRefArgSize = 16;

// The flood budgets: the refill wait is at least 1 ms and at most a minute, so that no
// setting stops a client's commands or user-info changes for longer.
static const int32_t kBudgetWaitMinMs = 1;
static const int32_t kBudgetWaitMaxMs = 60000;
// The password window, in seconds, from one second to one day: far below the half of the
// clock's 2^32 ms, so a window's times are always told apart from a clock gone back.
static const int32_t kPasswordWindowMinS = 1;
static const int32_t kPasswordWindowMaxS = 86400;
static const uint32_t kMsPerSecond = 1000;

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

// A flood budget: burst events, and one more back every wait ms. What is kept is what
// has been spent, so that a slot set to zero has its whole budget.
struct budget_t {
    uint32_t spent;     // events taken from the budget and not yet given back, <= burst
    uint32_t since;     // engine ms from which the next one comes back
    bool reported;      // a drop has been reported since the budget was last full
};
static budget_t commandbudget[MAX_CLIENTS];
static budget_t userinfobudget[MAX_CLIENTS];

// ---------------------------------------------------------------------------------------
// Password attempts, by address rather than by slot, so that a reconnect keeps its count.
// The table lives as long as the plugin is loaded: the host loads it afresh at every map
// change, which empties it.

enum {
    PASSWORD_ADDRESSES = 128,  // addresses counted at once
    PASSWORD_TRIES_MAX = 32,   // attempts one window can let through, whatever the setting
};

struct password_entry_t {
    bool used;
    bool reported;                  // a drop has been reported since the last attempt let through
    bool ipv6;                      // keyed by its /64, else by text
    uint64_t network;               // ipv6: the /64
    char text[IP_FIELD + 1];        // else: the bare address, an IPv4-mapped one as its IPv4
    uint32_t last;                  // engine ms of the last attempt, let through or not
    uint32_t times[PASSWORD_TRIES_MAX];  // the attempts let through, a ring of the latest
    uint8_t count;                  // how many of times are attempts, <= PASSWORD_TRIES_MAX
    uint8_t next;                   // where the next one goes
};
static password_entry_t passwords[PASSWORD_ADDRESSES];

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

// The engine's time, asked of the engine at most once an event however many limits keep
// time: it does not move while the engine waits for the event.
static bool clock_read;
static uint32_t clock_now;

static uint32_t milliseconds() {
    if (!clock_read) {
        clock_now = host_milliseconds();
        clock_read = true;
    }
    return clock_now;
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

// ---------------------------------------------------------------------------------------
// Command tables: names in lower case, grouped by first letter, looked up by that letter
// and then by the second, so that a command none of them names costs a few compares.
// Fixed-width rows rather than pointers: a lookup reads the table itself.

// What the flood budget covers: the commands a person types or binds that make the game
// write to every client (chat, voice chat, votes, referee and readiness broadcasts, team
// locks, pauses, fireteams, following) or try a password. Not what the client game sends
// by itself during play (score, scores, sgstats, wstats, stshots, ws, imws, impkd, imwa,
// imready, obj, rs, setspawnpt, forcetapout, weaponstats, statsall, mvadd, mvdel, mvall,
// mvnone, stopCamera, startCamera, setCameraOrigin), nor team, which sk_teamchanges damps.
static constexpr char kFloodCommands[][kCommandNameSize] = {
    "callvote",                                                   //
    "fireteam", "follow",                                         //
    "lock",                                                       //
    "notready",                                                   //
    "pause",                                                      //
    "rconauth", "ready", "readyteam", "ref",                      //
    "say", "say_buddy", "say_team", "say_teamnl", "speclock", "specunlock",
    "tell", "timein", "timeout",                                  //
    "unlock", "unpause", "unready",                               //
    "vote", "vsay", "vsay_buddy", "vsay_team",                    //
};

// The referee's own commands: what ref takes from a referee (the vote names and the
// referee commands of etmain). Any other first argument is a password to the game.
static constexpr char kRefereeCommands[][kRefArgSize] = {
    "allready", "antilag",                                        //
    "balancedteams",                                              //
    "campaign", "comp",                                           //
    "friendlyfire",                                               //
    "gametype",                                                   //
    "help",                                                       //
    "kick",                                                       //
    "lock",                                                       //
    "map", "maprestart", "matchreset", "mute", "mutespecs",       //
    "nextmap",                                                    //
    "pause", "pub", "putallies", "putaxis",                       //
    "referee", "remove",                                          //
    "shuffleteamsxp", "speclock", "specunlock", "startmatch", "swapteams",
    "timelimit",                                                  //
    "unlock", "unmute", "unpause", "unreferee",                   //
    "warmup", "warmupdamage", "warn",                             //
};

enum { LETTERS = 26 };

// Where each first letter's names begin: names of letter k are first[k] .. first[k + 1] - 1;
// and bit j of seconds[k] is set when one of them has letter j second.
struct letter_index_t {
    uint8_t first[LETTERS + 1];
    uint32_t seconds[LETTERS];
};

template <size_t N, size_t W>
constexpr letter_index_t index_by_letter(const char (&names)[N][W]) {
    letter_index_t index{};
    size_t i = 0;
    for (int letter = 0; letter < LETTERS; ++letter) {
        index.first[letter] = static_cast<uint8_t>(i);
        while (i < N && names[i][0] == 'a' + letter && names[i][1] >= 'a' && names[i][1] <= 'z') {
            index.seconds[letter] |= uint32_t(1) << (names[i][1] - 'a');
            ++i;
        }
    }
    index.first[LETTERS] = static_cast<uint8_t>(i);
    return index;
}

static constexpr letter_index_t kFloodIndex = index_by_letter(kFloodCommands);
static constexpr letter_index_t kRefereeIndex = index_by_letter(kRefereeCommands);
static_assert(kFloodIndex.first[LETTERS] == sizeof kFloodCommands / sizeof *kFloodCommands,
              "flood commands: lower case, two letters first, grouped by first letter");
static_assert(kRefereeIndex.first[LETTERS] ==
                  sizeof kRefereeCommands / sizeof *kRefereeCommands,
              "referee commands: lower case, two letters first, grouped by first letter");

// Whether text is name (lower case) whole, without regard to ASCII letter case, as
// strcasecmp compares in the C locale; inline, since most names differ within two bytes
// and a call into the C library would cost more than the compare.
static bool same_name(const char* text, const char* name) {
    for (;; ++text, ++name) {
        unsigned char t = static_cast<unsigned char>(*text);
        if (static_cast<unsigned>(t - 'A') < 26u)
            t = static_cast<unsigned char>(t + ('a' - 'A'));
        if (t != static_cast<unsigned char>(*name))
            return false;
        if (t == '\0')
            return true;
    }
}

// Whether a table names the text, whole and without regard to ASCII letter case. The
// letters are compared with their case bit set, which lets no true match slip;
// same_name tells the rest.
template <size_t N, size_t W>
static bool in_table(const char* text, const char (&names)[N][W], const letter_index_t& index) {
    const unsigned letter = static_cast<unsigned>((text[0] | 0x20) - 'a');
    if (letter >= LETTERS)
        return false;
    const unsigned second = static_cast<unsigned>((text[1] | 0x20) - 'a');
    if (second >= LETTERS || !(index.seconds[letter] >> second & 1))
        return false;
    for (unsigned i = index.first[letter]; i < index.first[letter + 1]; ++i) {
        if (static_cast<unsigned>(names[i][1] - 'a') == second && same_name(text, names[i]))
            return true;
    }
    return false;
}

// Whether the command is name (lower case), whole and without regard to letter case.
// Most commands are none of the guarded few, and their first letter tells so without a
// call into the C library.
static bool is_command(const char* command, const char* name) {
    return (command[0] | 0x20) == name[0] && same_name(command, name);
}

static int8_t grow(int8_t counter) {
    // Within its 8 bits: after 127 comes -128, which is how a limit of 128 or more
    // ends up never reached.
    return static_cast<int8_t>(static_cast<uint8_t>(counter) + 1u);
}

static int32_t clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

// Whether one more event fits the budget, spending it when it does. burst is above 0.
// The engine's clock wraps and starts afresh at a map change: a time before since is
// taken as a clock gone back, which restarts the refill from now and gives nothing back,
// so that it neither grants a budget nor holds one back for longer than a wait.
static bool take(budget_t* budget, int32_t burst, int32_t wait_setting, uint32_t now) {
    const uint32_t wait = static_cast<uint32_t>(clamp(wait_setting, kBudgetWaitMinMs,
                                                      kBudgetWaitMaxMs));
    const int32_t elapsed = static_cast<int32_t>(now - budget->since);
    if (elapsed < 0) {
        budget->since = now;
    } else {
        const uint32_t back = static_cast<uint32_t>(elapsed) / wait;
        if (back >= budget->spent) {
            budget->spent = 0;
            budget->since = now;
            budget->reported = false;
        } else {
            budget->spent -= back;
            budget->since += back * wait;  // the part of a wait already passed still counts
        }
    }
    if (budget->spent >= static_cast<uint32_t>(burst))
        return false;
    ++budget->spent;
    return true;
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
    commandbudget[c] = budget_t();
    userinfobudget[c] = budget_t();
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

// Holds GUID and address to the record and damps name bursts; returns whether it wrote
// the user-info back.
static bool PutBackUserinfo(int32_t c) {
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
        const uint32_t now = milliseconds();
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

    if (changed)
        host_set_userinfo(c, userinfo);
    return changed;
}

// Whether the change fits the client's user-info budget. Silent, as the put-backs are.
static bool UserinfoBudget(int32_t c) {
    const int32_t burst = setting(SK_USERINFOBURST);
    if (burst <= 0)
        return true;
    const int32_t wait = setting(SK_USERINFOWAIT);
    return take(&userinfobudget[c], burst, wait, milliseconds());
}

// Every change counts against the budget, one put back too. One over it is withheld from
// the game module, which would otherwise rebuild the player's configstring and send it to
// every client; the engine keeps the new user-info all the same, so the next change let
// through carries it. The put-backs run first, so a withheld change holds no forged value.
static intptr_t ClientUserinfoChanged(int32_t c) {
    const bool put_back =
        (setting(SK_USERINFO) != 0 || setting(SK_NAMECHANGES) != 0) && PutBackUserinfo(c);
    if (!UserinfoBudget(c) || put_back)
        return supersede();
    return pass();
}

// ---------------------------------------------------------------------------------------
// Client disconnect: the slot's texts are emptied, its counters wait for the next connect.

static intptr_t ClientDisconnect(int32_t c) {
    forget_slot(c);
    return pass();
}

// ---------------------------------------------------------------------------------------
// Password attempts, counted by address.

// The key of slot c's recorded address, as the per-address count compares addresses: an
// IPv6 address by its /64, an IPv4-mapped one as its IPv4, any other by its bare text.
// Slots without a recorded address share the empty key. bare gets the bare address, for
// the report (IP_FIELD + 1 bytes).
static void password_key(int32_t c, password_entry_t* key, char* bare) {
    char ip[IP_FIELD + 1];
    field_text(ip, ips[c], IP_FIELD);
    address_t address;
    Address_Read(ip, strlen(ip), &address);
    memcpy(bare, ip + address.start, address.length);
    bare[address.length] = '\0';
    // The key the per-address count uses, worked out when the address was recorded from
    // the whole value: the field may hold only the start of a long one.
    const address_key_t& recorded = ipkeys[c];
    *key = password_entry_t();
    key->ipv6 = recorded.kind == ADDRESS_IPV6;
    key->network = recorded.network;
    if (recorded.kind == ADDRESS_MAPPED)
        memcpy(key->text, recorded.ipv4, sizeof recorded.ipv4);
    else if (!key->ipv6)
        memcpy(key->text, bare, address.length + 1);
}

static bool same_key(const password_entry_t& a, const password_entry_t& b) {
    return a.ipv6 == b.ipv6 && a.network == b.network && strcmp(a.text, b.text) == 0;
}

// How long ago, in ms, the engine time then was: 0 for a time after now, which only a
// clock gone back gives.
static uint32_t age(uint32_t then, uint32_t now) {
    const int32_t elapsed = static_cast<int32_t>(now - then);
    return elapsed < 0 ? 0 : static_cast<uint32_t>(elapsed);
}

// The entry of the key: its own, else an unused one, else the one whose last attempt is
// the oldest. An entry none of whose attempts lies within the window limits nothing, and
// the oldest is such an entry whenever there is one; so the newest addresses are always
// counted, however many others try.
static password_entry_t* password_entry(const password_entry_t& key, uint32_t now) {
    password_entry_t* oldest = &passwords[0];
    for (password_entry_t& entry : passwords) {
        if (!entry.used)
            return &entry;
        if (same_key(entry, key))
            return &entry;
        if (age(entry.last, now) > age(oldest->last, now))
            oldest = &entry;
    }
    return oldest;
}

// Whether the attempt may reach the game module: fewer than the setting's attempts of its
// address let through in the window before it. The first one dropped in a window is
// reported.
static bool PasswordAttempt(int32_t c, int32_t tries) {
    const int32_t window_s = clamp(setting(SK_PASSWORDWINDOW), kPasswordWindowMinS,
                                   kPasswordWindowMaxS);
    const uint32_t window = static_cast<uint32_t>(window_s) * kMsPerSecond;
    const uint32_t now = milliseconds();
    password_entry_t key;
    char bare[IP_FIELD + 1];
    password_key(c, &key, bare);
    password_entry_t* entry = password_entry(key, now);
    if (!entry->used || !same_key(*entry, key)) {
        *entry = key;
        entry->used = true;
    }
    // A clock gone back brings the attempts to now: none of them leaves the window
    // sooner than it would have, and none stays in it longer than a window from now.
    for (uint8_t i = 0; i < entry->count; ++i) {
        if (age(entry->times[i], now) == 0)
            entry->times[i] = now;
    }
    entry->last = now;

    const uint8_t limit = static_cast<uint8_t>(clamp(tries, 1, PASSWORD_TRIES_MAX));
    if (entry->count >= limit) {
        // The limit-th latest attempt let through: while it is in the window, so are
        // limit attempts.
        const uint8_t at = static_cast<uint8_t>((entry->next + PASSWORD_TRIES_MAX - limit) %
                                                PASSWORD_TRIES_MAX);
        if (age(entry->times[at], now) <= window) {
            if (!entry->reported) {
                entry->reported = true;
                host_print(host_format_client_text(kPasswordReport, c, bare));
            }
            return false;
        }
    }
    entry->times[entry->next] = now;
    entry->next = static_cast<uint8_t>((entry->next + 1) % PASSWORD_TRIES_MAX);
    if (entry->count < PASSWORD_TRIES_MAX)
        ++entry->count;
    entry->reported = false;
    return true;
}

// ---------------------------------------------------------------------------------------
// Client command: ws and imws out of range, callvote and ref with a line break, floods
// and password guessing, team beyond the burst.

// ws and imws index a table by their first argument, read as strtol reads it, which the
// game checks too loosely.
static intptr_t IndexInRange(int32_t c, long low, long high, const char* report) {
    char arg[kWsArgSize];
    host_argv(1, arg, sizeof arg);
    // strtol saturates at the ends of long; whether long is 32 or 64 bits, a value
    // beyond the 32-bit range falls on the same side of either range.
    const long index = strtol(arg, nullptr, 10);
    if (index > high || index < low) {
        host_print(host_format_client(report, c));
        return supersede();
    }
    return pass();
}

// Whether an argument of the command holds a line break, which the game would pass on to
// the server console as a line of its own; if one does, it is reported.
static bool LineBreakReported(int32_t c, const char* report) {
    const int32_t n = host_argc();
    char arg[MAX_COMMAND_LINE];
    for (int32_t i = 1; i < n; ++i) {
        host_argv(i, arg, sizeof arg);
        if (strchr(arg, '\n') || strchr(arg, '\r')) {
            host_print(host_format_client_text(report, c, arg));
            return true;
        }
    }
    return false;
}

// Whether the command fits the client's budget. The first drop since the budget was last
// full is reported, the rest of the flood is not.
static bool CommandBudget(int32_t c) {
    const int32_t burst = setting(SK_FLOODBURST);
    if (burst <= 0)
        return true;
    const int32_t wait = setting(SK_FLOODWAIT);
    budget_t* budget = &commandbudget[c];
    if (take(budget, burst, wait, milliseconds()))
        return true;
    if (!budget->reported) {
        budget->reported = true;
        host_print(host_format_client(kFloodReport, c));
    }
    return false;
}

// Whether the command may go on as far as passwords go: rconAuth with an argument and ref
// with one that is no referee command are attempts, counted by address.
static bool PasswordAllowed(int32_t c, const char* command) {
    const bool rcon = is_command(command, "rconauth");
    if (!rcon && !is_command(command, "ref"))
        return true;
    const int32_t tries = setting(SK_PASSWORDTRIES);
    if (tries <= 0)
        return true;
    char arg[kRefArgSize];
    host_argv(1, arg, sizeof arg);
    if (!arg[0] || (!rcon && in_table(arg, kRefereeCommands, kRefereeIndex)))
        return true;
    return PasswordAttempt(c, tries);
}

// team beyond its burst is dropped, silently.
static intptr_t TeamBurst(int32_t c) {
    const int32_t limit = setting(SK_TEAMCHANGES);
    if (limit <= 0)
        return pass();
    const uint32_t now = milliseconds();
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

static intptr_t ClientCommand(int32_t c) {
    char command[kCommandNameSize];
    host_argv(0, command, sizeof command);

    if (setting(SK_WS) != 0) {
        if (is_command(command, "ws"))
            return IndexInRange(c, kWsMin, kWsMax, kWsReport);
        if (is_command(command, "imws"))
            return IndexInRange(c, kImwsMin, kImwsMax, kImwsReport);
    }

    if (setting(SK_CALLVOTE) != 0) {
        const char* report = is_command(command, "callvote") ? kCallvoteReport
                             : is_command(command, "ref")    ? kRefReport
                                                             : nullptr;
        if (report && LineBreakReported(c, report))
            return supersede();
    }

    if (is_command(command, "team"))
        return TeamBurst(c);

    // The budget first: an attempt the flood drops never reaches the game, so it is not
    // counted as a password tried.
    if (in_table(command, kFloodCommands, kFloodIndex)) {
        if (!CommandBudget(c) || !PasswordAllowed(c, command))
            return supersede();
    }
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
    clock_read = false;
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

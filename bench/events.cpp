#include "events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "info.h"

namespace bench {

using standin::Host;

namespace {

[[noreturn]] void fail(const std::string& what) {
    fprintf(stderr, "%s\n", what.c_str());
    exit(2);
}

std::string read_fixture(const std::string& dir, const char* file) {
    const std::string path = dir + "/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(path + ": cannot open");
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    if (s.empty())
        fail(path + ":1: empty; a fixture is one user-info string");
    const size_t line_end = s.find_first_of("\r\n");
    if (line_end != std::string::npos)
        fail(path + ":2: a fixture is one line, one user-info string");
    if (s.size() >= MAX_INFO_STRING)
        fail(path + ":1: " + std::to_string(s.size()) + " characters; user-info holds at most " +
             std::to_string(MAX_INFO_STRING - 1));
    return s;
}

// info with the value of key's first pair replaced where it stands, so the pair keeps its
// place, as a client that changes one setting sends it.
std::string with_value(const std::string& info, const std::string& key, const std::string& value) {
    const std::string pair = "\\" + key + "\\";
    const size_t at = info.find(pair);
    if (at == std::string::npos)
        fail("bench: the fixture has no " + key + " pair");
    const size_t from = at + pair.size();
    size_t to = info.find('\\', from);
    if (to == std::string::npos)
        to = info.size();
    return info.substr(0, from) + value + info.substr(to);
}

// Addresses of the other players, deterministic so that every run measures the same
// server. Mixed: spread over the whole address space, as real players are; the first
// bytes seldom agree. Same /24: every one shares "198.51.100." with the connecting
// client and the longer ones share the next digits too, so the compare runs furthest.
std::string mixed_address(int i) {
    const uint32_t x = 2654435761u * static_cast<uint32_t>(i + 1);
    return std::to_string(1 + x % 223) + "." + std::to_string((x >> 8) & 255) + "." +
           std::to_string((x >> 16) & 255) + "." + std::to_string(1 + (x >> 24) % 254) + ":" +
           std::to_string(27960 + i % 3);
}

std::string same24_address(int i) {
    return "198.51.100." + std::to_string(150 + i) + ":27960";  // 150..212, never .213
}

// IPv6 players as ET:Legacy writes them. Same /64: the network of the IPv6 fixture's
// client, every slot with an interface of its own, so every slot is counted. Other /64s:
// one ISP's /32 (that of the fixture), each slot in a /64 of its own, none the client's.
std::string hex(uint32_t x) {
    char text[9];
    snprintf(text, sizeof text, "%x", x);
    return text;
}

std::string same64_address(int i) {
    const uint32_t x = 2654435761u * static_cast<uint32_t>(i + 1);
    return "[2001:db8:1234:5678:" + hex(x >> 16) + ":" + hex(x & 0xffff) + ":" +
           hex(0x1000 + i) + ":1]:27960";
}

std::string other64_address(int i) {
    const uint32_t x = 2654435761u * static_cast<uint32_t>(i + 1);
    return "[2001:db8:" + hex(x >> 16) + ":" + hex(0x1000 + i) + "::" + hex(x & 0xffff) +
           "]:27960";
}

const char kOtherGuid[] = "0123456789ABCDEF0123456789ABCDEF";
const char kOtherIp[] = "203.0.113.9:27960";

// The longest lists sk_maxcon_exempt holds, none of them covering a fixture's client: 32
// IPv4 addresses, which the IPv4 client is compared with one by one (32 IPv4 ranges with
// prefix lengths would not fit in a setting's 255 characters); and 32 IPv6 ranges, the
// last an address inside the IPv6 client's /64, which makes every slot there be asked.
std::string exempt_ipv4_32() {
    std::string text;
    for (int i = 0; i < 32; ++i)
        text += (i ? " " : "") + std::string("1.1.") + std::to_string(1 + i / 10) + "." +
                std::to_string(i % 10);
    return text;
}

std::string exempt_ipv6_32() {
    std::string text;
    for (int i = 1; i < 32; ++i)
        text += hex(i) + "::/16 ";
    return text + "2001:db8:1234:5678::1";
}

// maxcon: the sk_maxcon the connect is let in under; null: the default. exempt: the
// sk_maxcon_exempt it is counted under; empty: the default.
Case connect_case(const std::string& id, const std::string& label, const std::string& info,
                  int others, std::string (*address)(int), long target,
                  const char* maxcon = nullptr, const std::string& exempt = std::string()) {
    Case c{id, label, target, {QMM_RESULT_PASS, false}, nullptr, nullptr};
    const int slot = others;
    if (exempt.size() >= MAX_CVAR_VALUE_STRING)
        fail("bench: the list of " + id + " is longer than a setting holds");
    c.setup = [=](Host& h) {
        h.set("sv_maxclients", std::to_string(MAX_CLIENTS));  // a full 64-slot server
        if (maxcon)
            h.set("sk_maxcon", maxcon);
        h.set("sk_maxcon_exempt", exempt);
        const size_t printed = h.console.size();
        for (int i = 0; i < others; ++i) {
            h.userinfo[i] = with_value(info, "ip", address(i));
            h.connect(i);
        }
        if (!exempt.empty() && h.console.size() != printed)
            fail("bench: " + id + ": the others' connects printed " + h.console.back());
        h.userinfo[slot] = info;
    };
    c.send = [=](Host& h) {
        h.clear_trace();
        h.connect(slot);
    };
    return c;
}

// The name limit is on (3 per burst) in both user-info cases, so that the name is
// compared even when nothing is put back, as on a server that limits name changes.
const int kUserinfoSlot = 7;
const uint32_t kStartMs = 100000;

void connect_and_record(Host& h, const std::string& info) {
    h.set("sk_namechanges", "3");
    h.clock = kStartMs;
    h.userinfo[kUserinfoSlot] = info;
    h.connect(kUserinfoSlot);
    h.userinfo_changed(kUserinfoSlot);  // records the name
}

// The user-info budget's wait at its default: a change each wait is within the budget
// for ever, one back and one spent each time.
const uint32_t kBudgetWaitMs = 1000;

Case userinfo_unchanged_case(const std::string& id, const std::string& label,
                             const std::string& info, long target) {
    Case c{id, label, target, {QMM_RESULT_PASS, false}, nullptr, nullptr};
    c.setup = [=](Host& h) { connect_and_record(h, info); };
    c.send = [](Host& h) {
        h.clear_trace();
        h.clock += kBudgetWaitMs;
        h.userinfo_changed(kUserinfoSlot);
    };
    return c;
}

// Three name changes let through use up the burst, so the fourth, sent with a new GUID
// and a new address as well, has all three put back. A refused change moves neither the
// count nor the time, so every send is refused the same way; from the second send on it
// is over the user-info budget as well, which supersedes it all the same.
Case userinfo_putback_case(const std::string& id, const std::string& label,
                           const std::string& info, long target) {
    Case c{id, label, target, {QMM_RESULT_SUPERSEDE, true}, nullptr, nullptr};
    const std::string forged =
        with_value(with_value(with_value(info, "name", "^3Impostor"), "cl_guid", kOtherGuid), "ip",
                   kOtherIp);
    c.setup = [=](Host& h) {
        connect_and_record(h, info);
        for (int k = 1; k <= 3; ++k) {
            h.userinfo[kUserinfoSlot] = with_value(info, "name", "Renamed" + std::to_string(k));
            h.userinfo_changed(kUserinfoSlot);
        }
    };
    c.send = [=](Host& h) {
        h.clear_trace();
        h.userinfo[kUserinfoSlot] = forged;
        h.userinfo_changed(kUserinfoSlot);
    };
    return c;
}

const int kCommandSlot = 3;

Case command_case(const std::string& id, const std::string& label,
                  const std::vector<std::string>& words, long target) {
    Case c{id, label, target, {QMM_RESULT_PASS, false}, nullptr, nullptr};
    c.setup = [=](Host& h) { h.args = words; };
    c.send = [](Host& h) {
        h.clear_trace();
        h.vmMain(GAME_CLIENT_COMMAND, kCommandSlot);
    };
    return c;
}

// A command of the flood budget, one a wait: within the budget for ever.
Case covered_command_case(const std::string& id, const std::string& label,
                          const std::vector<std::string>& words, long target) {
    Case c = command_case(id, label, words, target);
    c.send = [](Host& h) {
        h.clear_trace();
        h.clock += kBudgetWaitMs;
        h.vmMain(GAME_CLIENT_COMMAND, kCommandSlot);
    };
    return c;
}

}  // namespace

Fixtures load_fixtures(const std::string& dir) {
    return Fixtures{read_fixture(dir, "userinfo-et260b.txt"),
                    read_fixture(dir, "userinfo-etlegacy.txt"),
                    read_fixture(dir, "userinfo-padded.txt"),
                    read_fixture(dir, "userinfo-etlegacy-ipv6.txt")};
}

std::vector<Case> event_cases(const Fixtures& f) {
    std::vector<Case> cases;
    cases.push_back(connect_case("connect_alone", "connect et260b, no other slot", f.et260b, 0,
                                 mixed_address, 0));
    cases.push_back(connect_case("connect_mixed_32", "connect et260b, 32 others mixed", f.et260b,
                                 32, mixed_address, 0));
    cases.push_back(connect_case("connect_mixed_63", "connect et260b, 63 others mixed", f.et260b,
                                 63, mixed_address, 0));
    cases.push_back(connect_case("connect_same24_32", "connect et260b, 32 others same /24",
                                 f.et260b, 32, same24_address, 0));
    cases.push_back(connect_case("connect_same24_63", "connect et260b, 63 others same /24",
                                 f.et260b, 63, same24_address, 4500));
    // The same connect under the longest list, parsed at the first of the others' connects
    // and compared, unchanged, at every send.
    cases.push_back(connect_case("connect_same24_63_exempt32",
                                 "connect et260b, 63 others same /24, 32 exempt", f.et260b, 63,
                                 same24_address, 6000, nullptr, exempt_ipv4_32()));
    // One /64 counts as one address, so the 63 others and the client are 64 connections
    // from it; a limit of 64 lets the client in after every slot has been counted.
    cases.push_back(connect_case("connect_same64_63", "connect etlegacy-ipv6, 63 others same /64",
                                 f.etlegacy_ipv6, 63, same64_address, 4500, "64"));
    // A flood from one /64 that holds an exempt address: every slot there is asked of
    // the list. No target: shown for what the rare path costs.
    cases.push_back(connect_case("connect_same64_63_exempt32",
                                 "connect etlegacy-ipv6, 63 others same /64, 32 exempt",
                                 f.etlegacy_ipv6, 63, same64_address, 0, "64",
                                 exempt_ipv6_32()));
    cases.push_back(connect_case("connect_other64_63",
                                 "connect etlegacy-ipv6, 63 others other /64s", f.etlegacy_ipv6,
                                 63, other64_address, 4500));

    const struct {
        const char* id;
        const std::string* info;
        long unchanged_target;
        long putback_target;
    } userinfos[] = {
        {"et260b", &f.et260b, 3000, 9000},
        {"etlegacy", &f.etlegacy, 0, 0},
        {"padded", &f.padded, 0, 0},
        {"etlegacy-ipv6", &f.etlegacy_ipv6, 0, 0},
    };
    for (const auto& u : userinfos) {
        const std::string id = u.id;
        cases.push_back(userinfo_unchanged_case("userinfo_" + id + "_unchanged",
                                                "userinfo " + id + ", nothing put back, within budget",
                                                *u.info,
                                                u.unchanged_target));
        cases.push_back(userinfo_putback_case("userinfo_" + id + "_putback",
                                              "userinfo " + id + ", name+guid+ip put back",
                                              *u.info, u.putback_target));
    }

    // The commands the client game sends by itself, and every other command the flood
    // budget does not cover: the name looked up, nothing else.
    cases.push_back(command_case("score", "command score", {"score"}, 150));
    cases.push_back(command_case("sgstats", "command sgstats 3", {"sgstats", "3"}, 150));
    cases.push_back(covered_command_case("say", "command say hello, within budget",
                                         {"say", "hello"}, 250));
    // The budget spent at one instant in the setup (the one report printed there):
    // every send is a silent drop.
    Case flood = command_case("say_over", "command say hello, over budget", {"say", "hello"},
                              250);
    flood.expect = {QMM_RESULT_SUPERSEDE, false};
    flood.setup = [](Host& h) {
        h.args = {"say", "hello"};
        for (int i = 0; i < 7; ++i)
            h.vmMain(GAME_CLIENT_COMMAND, kCommandSlot);
    };
    cases.push_back(flood);
    Case team = command_case("team", "command team r", {"team", "r"}, 200);
    // Each team command comes more than a burst window after the last, so each one is
    // let through and starts a new burst: the path that reads the clock and writes both
    // counters.
    team.send = [](Host& h) {
        h.clear_trace();
        h.clock += 10001;
        h.vmMain(GAME_CLIENT_COMMAND, kCommandSlot);
    };
    cases.push_back(team);
    cases.push_back(command_case("ws", "command ws 5", {"ws", "5"}, 0));
    cases.push_back(covered_command_case("callvote", "command callvote map oasis",
                                         {"callvote", "map", "oasis"}, 0));
    return cases;
}

std::unique_ptr<Host> prepare(const Case& c, const std::string& path) {
    std::string error;
    std::unique_ptr<Host> host = Host::load(path, &error);
    if (!host)
        fail(error);
    host->attach();
    c.setup(*host);
    host->clear_trace();
    return host;
}

std::string check(const Case& c, const Host& host, bool passthrough) {
    if (!host.faults.empty())
        return "the plugin made a call it must not: " + host.faults.front();
    const int want = passthrough ? QMM_RESULT_PASS : c.expect.result;
    if (host.result() != want)
        return "result " + std::to_string(host.result()) + ", expected " + std::to_string(want);
    if (!host.console.empty())
        return "printed " + host.console.front();
    bool wrote = false;
    for (const standin::Call& call : host.trace)
        wrote = wrote || call.kind == standin::Call::SetUserinfo;
    const bool want_write = c.expect.writes_back && !passthrough;
    if (wrote != want_write)
        return want_write ? "the user-info was not written back" : "the user-info was written back";
    return std::string();
}

std::vector<InfoCase> info_cases(const Fixtures& f) {
    // 64 characters holding the three keys the guards read, as a bare-bones client sends.
    const std::string shortest = "\\name\\Wolf\\cl_guid\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\\ip\\10.1.2.34";
    std::vector<InfoCase> cases = {
        {"short", "", shortest},
        {"et260b", "", f.et260b},
        {"padded", "", f.padded},
    };
    for (InfoCase& c : cases)
        c.label = std::to_string(c.text.size()) + " characters (" + c.id + ")";
    return cases;
}

}  // namespace bench

extern "C" __attribute__((noinline)) int shalvek_bench_lookups(const char* s) {
    return Info_ValueForKey(s, "cl_guid")[0] + Info_ValueForKey(s, "ip")[0] +
           Info_ValueForKey(s, "name")[0];
}

extern "C" __attribute__((noinline)) int shalvek_bench_find(const char* s) {
    static const char* const keys[] = {"cl_guid", "ip", "name"};
    info_found_t found[3];
    Info_FindKeys(s, keys, 3, found);
    return found[0].value[0] + found[1].value[0] + found[2].value[0];
}

extern "C" __attribute__((noinline)) void shalvek_bench_sets(char* s) {
    Info_SetValueForKey(s, "name", "^1Recorded^7Name");
    Info_SetValueForKey(s, "cl_guid", bench::kOtherGuid);
    Info_SetValueForKey(s, "ip", bench::kOtherIp);
}

// Fuzzes the event filter through the stand-in host: the input is decoded into a stream
// of engine events, operator settings and clock moves, played against the built plugin,
// and every event is checked as it returns:
//   - the result slot holds pass (0) or supersede (2), the old slot after a move nothing;
//   - the return value is 1, or one of the two refusal texts for a superseded connect;
//   - no call the plugin may not make (the stand-in's faults), and for each event only
//     the calls its guard makes, each with the arguments the engine expects;
//   - every formatted text printed at once, every printed text ending in a line end;
//   - every user-info written back a terminated text of at most 1023 characters.
// Reads and writes outside the plugin's tables and buffers are the sanitizers' to see.
//
// The stream, one operation after another; past the input's end every read gives 0,
// so each prefix of an input is a valid stream too (C: a client, T: a text, below):
//   op = byte % 16
//    0 set    byte%13 int8     a setting (sk_userinfo, sk_ws, sk_teamchanges,
//    1 set    byte%13 int32LE    sk_namechanges, sk_callvote, sk_maxcon, sv_maxclients,
//                                sk_passwordtries, sk_passwordwindow, sk_floodburst,
//                                sk_floodwait, sk_userinfoburst, sk_userinfowait)
//    2 clock  u32LE            the engine clock jumps there
//    3 clock  +u16LE / 4 -u16LE  the clock moves on or back (wrapping)
//    5 C T    the client's user-info becomes T      6 C T  T is appended to it
//             (C no client: sk_maxcon_exempt becomes T, or T is appended to it)
//    7 C      connect    8 C  user-info changed    9 C  disconnect
//   10 C n T... client command: byte%9 words      11 C T / 12 C T  set, then 7 / 8
//   13 int8 int32LE  any event number with any client number
//   14 byte int32LE  one of the three hooks that only pass (byte%3)
//   15       the host moves its result slot and attaches the plugin again
//   C: byte < 0xf8 is client byte%64; 0xf8..0xff: -1, 64, 65, 127, -128, INT32_MIN,
//      INT32_MAX, 1000
//   T: byte < 0xe0: that many bytes follow; 0xe0..0xef: a word of kTokens;
//      0xf0..0xfb: that many bytes follow too; 0xfc n T...: byte%8+2 texts joined;
//      0xfd n T: T repeated byte+1 times; 0xfe: the empty text; 0xff u16LE: that many
//      bytes follow. A text is cut at 4096 bytes.
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qmm1.h"
#include "info.h"
#include "standin_host.h"

namespace {

using standin::Call;
using standin::Host;

const char kInvalidIpText[] = "You are connecting from an invalid IP address";
const char kTooManyText[] = "There are too many connections from your IP";
const size_t kMaxUserinfo = 1023;
const size_t kMaxText = 4096;
// The sizes the command guard fetches arguments with: the name, the ws and imws
// argument, the first argument of a password command (a callvote or ref argument is
// fetched with MAX_COMMAND_LINE).
const intptr_t kNameSize = 12;
const intptr_t kWsSize = 20;
const intptr_t kPasswordArgSize = 16;

const char* const kSettingNames[] = {
    "sk_userinfo",      "sk_ws",         "sk_teamchanges", "sk_namechanges",
    "sk_callvote",      "sk_maxcon",     "sv_maxclients",  "sk_passwordtries",
    "sk_passwordwindow", "sk_floodburst", "sk_floodwait",   "sk_userinfoburst",
    "sk_userinfowait"};
const size_t kSettingCount = sizeof kSettingNames / sizeof *kSettingNames;

const char* const kTokens[16] = {
    "\\ip\\", "\\cl_guid\\", "\\name\\", "localhost", "LaQ", "ws", "callvote", "team",
    "1.2.3.4:27960", "0123456789ABCDEF0123456789ABCDEF", "\n", "\r", "\\", ":",
    "255.255.255.255:65535", "ETPlayer",
};

const int32_t kOddClients[8] = {-1, 64, 65, 127, -128, INT32_MIN, INT32_MAX, 1000};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() {
        const uint16_t lo = byte();
        return static_cast<uint16_t>(lo | byte() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    }
    std::string raw(size_t n) {
        n = n < size_ - pos_ ? n : size_ - pos_;
        std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return out;
    }
    int32_t client() {
        const uint8_t b = byte();
        return b < 0xf8 ? b % 64 : kOddClients[b & 7];
    }
    std::string text(int depth = 0) {
        const uint8_t b = byte();
        std::string out;
        if (b < 0xe0 || (b >= 0xf0 && b < 0xfc))
            out = raw(b);
        else if (b < 0xf0)
            out = kTokens[b - 0xe0];
        else if (b == 0xff)
            out = raw(u16());
        else if (b == 0xfc && depth < 4) {
            for (int n = byte() % 8 + 2; n > 0 && out.size() < kMaxText; --n)
                out += text(depth + 1);
        } else if (b == 0xfd && depth < 4) {
            const int times = byte() + 1;
            const std::string piece = text(depth + 1);
            for (int i = 0; i < times && !piece.empty() && out.size() < kMaxText; ++i)
                out += piece;
        }
        if (out.size() > kMaxText)
            out.resize(kMaxText);
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

std::string describe(const Host& host) {
    std::string out;
    for (const std::string& line : host.trace_lines())
        out += "    " + line + "\n";
    return out.empty() ? "    (no calls)\n" : out;
}

std::string g_step;  // what the event being checked was, for the report

[[noreturn]] void finding(const std::string& what, const Host& host) {
    fprintf(stderr, "event_filter: %s\n  after: %s\n  calls:\n%s", what.c_str(),
            g_step.c_str(), describe(host).c_str());
    for (const std::string& f : host.faults)
        fprintf(stderr, "  fault: %s\n", f.c_str());
    abort();
}

// What one event may call, and with which settings.
struct Allowed {
    unsigned kinds;  // bit per Call::Kind
    std::set<std::string> settings;
};
constexpr unsigned bit(Call::Kind k) { return 1u << k; }

const Allowed kNothing = {0, {}};
const Allowed kConnect = {bit(Call::GetUserinfo) | bit(Call::GetInt) |
                              bit(Call::StringSetting) | bit(Call::Format) | bit(Call::Print),
                          {"sk_maxcon", "sv_maxclients", "sk_maxcon_exempt"}};
// The user-info guard prints nothing of its own; the info-string messages may show.
const Allowed kChanged = {bit(Call::GetUserinfo) | bit(Call::GetInt) | bit(Call::Milliseconds) |
                              bit(Call::SetUserinfo) | bit(Call::Print),
                          {"sk_userinfo", "sk_namechanges", "sk_userinfoburst",
                           "sk_userinfowait"}};
const Allowed kCommand = {bit(Call::Argv) | bit(Call::Argc) | bit(Call::GetInt) |
                              bit(Call::Milliseconds) | bit(Call::Format) | bit(Call::Print),
                          {"sk_ws", "sk_callvote", "sk_teamchanges", "sk_floodburst",
                           "sk_floodwait", "sk_passwordtries", "sk_passwordwindow"}};

struct State {
    std::unique_ptr<Host> host;
    std::map<std::string, std::string> settings;  // as attach left them
    intptr_t invalid_ip_text = 0;
    intptr_t too_many_text = 0;
    uint64_t touched = 0;  // slots the current input sent events for
    bool moved = false;
    bool exempt_set = false;  // the input set sk_maxcon_exempt
    bool verbose = false;  // EVENT_FILTER_VERBOSE set: every event and its calls shown
};
State* g = nullptr;

void check_calls(const Host& host, const Allowed& allowed, int32_t client) {
    int milliseconds = 0, reads = 0, writes = 0;
    const std::vector<Call>& trace = host.trace;
    for (size_t i = 0; i < trace.size(); ++i) {
        const Call& call = trace[i];
        if (!(allowed.kinds & bit(call.kind)))
            finding("a call this event has no business making: " + call.str(), host);
        switch (call.kind) {
        case Call::GetInt:
        case Call::StringSetting:
            if (!allowed.settings.count(call.name))
                finding("reads a setting that is not this guard's: " + call.name, host);
            if (call.kind == Call::StringSetting && call.size != MAX_CVAR_VALUE_STRING)
                finding("a setting's text read into a buffer of another size: " + call.str(),
                        host);
            break;
        case Call::GetUserinfo:
            if (call.index != client || call.size != MAX_INFO_STRING)
                finding("get_userinfo with the wrong client or size: " + call.str(), host);
            ++reads;
            break;
        case Call::SetUserinfo:
            if (call.index != client)
                finding("set_userinfo of another client: " + call.str(), host);
            if (call.text.size() > kMaxUserinfo)
                finding("a user-info of " + std::to_string(call.text.size()) +
                            " characters written back", host);
            ++writes;
            break;
        case Call::Argv:
            if (call.index < 0 ||
                (call.size != kNameSize && call.size != kWsSize && call.size != kPasswordArgSize &&
                 call.size != MAX_COMMAND_LINE))
                finding("argv with an index or size the guard never uses: " + call.str(), host);
            break;
        case Call::Milliseconds:
            ++milliseconds;
            break;
        case Call::Format:
            if (i + 1 >= trace.size() || trace[i + 1].kind != Call::Print ||
                trace[i + 1].text != call.text)
                finding("a formatted text not printed at once: " + call.str(), host);
            break;
        case Call::Print:
            if (call.text.empty() || call.text.back() != '\n')
                finding("a printed text without a line end: " + call.str(), host);
            break;
        default:
            break;
        }
    }
    if (milliseconds > 1 || reads > 1 || writes > 1)
        finding("an engine call repeated within one event", host);
}

// Checks one event or hook that has just returned.
void check(intptr_t ret, const Allowed& allowed, int32_t client, bool may_refuse,
           bool must_pass) {
    const Host& host = *g->host;
    if (!host.faults.empty())
        finding("a call the plugin must not make: " + host.faults.front(), host);
    const int result = host.result();
    if (result != QMM_RESULT_PASS && result != QMM_RESULT_SUPERSEDE)
        finding("result slot holds " + std::to_string(result), host);
    if (g->moved && host.old_result() != standin::kResultUnset)
        finding("wrote the result slot it was given before the last attach", host);
    if (must_pass && result != QMM_RESULT_PASS)
        finding("superseded an event it does not guard", host);
    const bool refusal = ret == g->invalid_ip_text || ret == g->too_many_text;
    if (may_refuse && result == QMM_RESULT_SUPERSEDE) {
        if (!refusal)
            finding("a superseded connect returned " + std::to_string(ret) +
                        ", not a refusal text", host);
    } else if (ret != 1) {
        finding("returned " + std::to_string(ret) + ", not 1", host);
    }
    check_calls(host, allowed, client);
}

void set(const std::string& name, int32_t value) {
    g->host->set(name, std::to_string(value));
}

void mark(int32_t client) {
    if (client >= 0 && client < MAX_CLIENTS)
        g->touched |= uint64_t(1) << client;
}

intptr_t guarded_event(int event, int32_t client, const char* label) {
    Host& host = *g->host;
    mark(client);
    g_step = std::string(label) + " " + std::to_string(client);
    host.clear_trace();
    const intptr_t ret = host.vmMain(event, client);
    const Allowed& allowed = event == GAME_CLIENT_CONNECT            ? kConnect
                             : event == GAME_CLIENT_USERINFO_CHANGED ? kChanged
                             : event == GAME_CLIENT_COMMAND          ? kCommand
                                                                     : kNothing;
    const bool may_supersede = event == GAME_CLIENT_CONNECT ||
                               event == GAME_CLIENT_USERINFO_CHANGED ||
                               event == GAME_CLIENT_COMMAND;
    check(ret, allowed, client, event == GAME_CLIENT_CONNECT, !may_supersede);
    if (g->verbose) {
        printf("%s: %s\n", g_step.c_str(), host.result() == QMM_RESULT_PASS ? "pass" : "supersede");
        for (const std::string& line : host.trace_lines())
            printf("    %s\n", line.c_str());
    }
    return ret;
}

// Puts the slots the last input used back to what a fresh load holds, as far as any
// event can tell: a connect zeroes the counters, a disconnect empties the texts, and the
// exemption list goes back to the empty one. (A
// fresh load per input would be exact, but libFuzzer keeps the coverage counters of
// the first load only.)
void reset() {
    Host& host = *g->host;
    host.settings = g->settings;
    host.set("sk_maxcon", "0");
    for (int c = 0; c < MAX_CLIENTS; ++c) {
        if (!(g->touched >> c & 1))
            continue;
        host.userinfo[c] = "\\ip\\0";
        host.connect(c);
        host.disconnect(c);
    }
    g->touched = 0;
    host.settings = g->settings;
    // The plugin keeps the list it parsed last; one counted connect under the default
    // list leaves it as a fresh load has it.
    if (g->exempt_set) {
        host.userinfo[0] = "\\ip\\0";
        host.connect(0);
        host.disconnect(0);
        host.settings = g->settings;
        g->exempt_set = false;
    }
    host.userinfo.fill(std::string());
    host.args.clear();
    host.clock = 0;
    host.registered.clear();  // each attach of an input adds its seven names again
    host.clear_trace();
    if (!host.faults.empty())
        finding("a fault while resetting the slots", host);
}

void start() {
    std::string error;
    g = new State;
    g->verbose = getenv("EVENT_FILTER_VERBOSE") != nullptr;
    g->host = Host::load(Host::default_plugin_path(), &error);
    if (!g->host) {
        fprintf(stderr, "event_filter: %s\n", error.c_str());
        exit(2);
    }
    Host& host = *g->host;
    host.attach();
    g->settings = host.settings;

    // The two refusal texts are static in the plugin: learn their addresses once.
    g_step = "probing the refusal texts";
    host.userinfo[0] = "";
    g->invalid_ip_text = host.connect(0);
    host.set("sk_maxcon", "-1");
    host.userinfo[0] = "\\ip\\1.2.3.4";
    g->too_many_text = host.connect(0);
    if (host.result() != QMM_RESULT_SUPERSEDE ||
        Host::text_at(g->invalid_ip_text) != kInvalidIpText ||
        Host::text_at(g->too_many_text) != kTooManyText)
        finding("the refusal texts are not what a refused client is shown", host);
    g->touched = 1;
    reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g)
        start();
    Host& host = *g->host;
    Reader in(data, size);
    while (!in.done()) {
        const uint8_t op = in.byte() % 16;
        switch (op) {
        case 0:
        case 1: {
            const char* name = kSettingNames[in.byte() % kSettingCount];
            const int32_t value = op == 0 ? static_cast<int8_t>(in.byte())
                                          : static_cast<int32_t>(in.u32());
            set(name, value);
            break;
        }
        case 2: host.clock = in.u32(); break;
        case 3: host.clock += in.u16(); break;
        case 4: host.clock -= in.u16(); break;
        case 5:
        case 6:
        case 11:
        case 12: {
            const int32_t c = in.client();
            const std::string text = in.text();
            if (c >= 0 && c < MAX_CLIENTS) {
                if (op == 6)
                    host.userinfo[c] += text;
                else
                    host.userinfo[c] = text;
            } else if (op == 5 || op == 6) {
                std::string& list = host.settings["sk_maxcon_exempt"];
                list = op == 6 ? list + text : text;
                g->exempt_set = true;
            }
            if (op == 11)
                guarded_event(GAME_CLIENT_CONNECT, c, "connect");
            if (op == 12)
                guarded_event(GAME_CLIENT_USERINFO_CHANGED, c, "userinfo");
            break;
        }
        case 7: guarded_event(GAME_CLIENT_CONNECT, in.client(), "connect"); break;
        case 8: guarded_event(GAME_CLIENT_USERINFO_CHANGED, in.client(), "userinfo"); break;
        case 9: guarded_event(GAME_CLIENT_DISCONNECT, in.client(), "disconnect"); break;
        case 10: {
            const int32_t c = in.client();
            std::vector<std::string> words(in.byte() % 9);
            for (std::string& word : words)
                word = in.text();
            host.args = words;
            guarded_event(GAME_CLIENT_COMMAND, c, "command");
            break;
        }
        case 13: {
            const int event = static_cast<int8_t>(in.byte());
            const int32_t client = static_cast<int32_t>(in.u32());
            guarded_event(event, client, ("event " + std::to_string(event)).c_str());
            break;
        }
        case 14: {
            const int which = in.byte() % 3;
            const intptr_t cmd = static_cast<int32_t>(in.u32());
            g_step = "hook " + std::to_string(which);
            host.clear_trace();
            const intptr_t ret = which == 0   ? host.vmMain_Post(cmd, cmd)
                                 : which == 1 ? host.syscall(cmd, cmd)
                                              : host.syscall_Post(cmd, cmd);
            check(ret, kNothing, 0, false, true);
            break;
        }
        case 15:
            host.move_result_slot();
            g->moved = true;
            host.clear_trace();
            if (host.attach() != 1)
                finding("attach did not return 1", host);
            host.clear_trace();
            break;
        }
    }
    reset();
    return 0;
}

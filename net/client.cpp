/*
 * Plays a game client over UDP: it asks for a challenge, connects, then keeps a sequenced channel
 * alive while reliable commands pass both ways. Nothing runs in the background, so the channel
 * moves only while a call such as enter_game, flush, pump or wait_for_command sits in
 * Impl::service, which sends when due and hands datagrams to take. From there a message is
 * reassembled, decoded, parsed and applied to the shared state in Impl. The order is connect,
 * enter_game, then commands and waits; a server drop ends the channel until the next connect. The
 * free functions request and rcon use a socket of their own and no channel.
 */
#include "client.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include "protocol.h"
#include "socket.h"

namespace shalvek::net {

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock time, so a change of the system's date cannot stretch or cut a deadline. The value
// means something only when compared with another one from here.
long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               Clock::now().time_since_epoch())
        .count();
}

// Four 0xff bytes stand where a channel packet has its sequence number, and mark a datagram
// outside the channel. The size is tested first, so a shorter datagram is never indexed past its
// end.
bool is_connectionless(const std::vector<std::uint8_t>& p) {
    return p.size() >= 4 && p[0] == 0xff && p[1] == 0xff && p[2] == 0xff && p[3] == 0xff;
}

// Needs a packet that passed is_connectionless, since it skips four bytes unasked. The text ends
// at the first NUL if there is one: ff ff ff ff "print\nhi" NUL "xx" gives "print\nhi".
std::string connectionless_text(const std::vector<std::uint8_t>& p) {
    std::string text(p.begin() + 4, p.end());
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

// With a start position of 0, rfind can match only at the very beginning, so it does not search
// the rest of the text.
bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// "print\n[err_dialog]No or bad challenge.\n" -> "No or bad challenge."
std::string refusal_text(const std::string& printed) {
    std::string text = printed;
    // The caller has already cut the leading "print\n". A tag that is never closed by ']' is left
    // in the text rather than guessed at.
    if (starts_with(text, "[err_")) {
        std::size_t close = text.find(']');
        if (close != std::string::npos) {
            text.erase(0, close + 1);
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Puts the words back together with single spaces, so the spacing between the original words is
// lost. A start at or past the end gives an empty string, which is how "cs 5" with no value clears
// configstring 5.
std::string join(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from) {
            out += ' ';
        }
        out += words[i];
    }
    return out;
}

// Intervals between sends, in milliseconds: an unanswered handshake packet is repeated once a
// second, the channel sends ten packets a second while waiting for the gamestate and twenty a
// second after it.
constexpr int kResendConnectMs = 1000;
constexpr int kSendConnectedMs = 100;
constexpr int kSendInGameMs = 50;

}  // namespace

// The switch has no default, so a compiler can warn when a new state is not listed; "?" is left
// for a value outside the enum.
const char* to_string(ClientState state) {
    switch (state) {
    case ClientState::Disconnected: return "disconnected";
    case ClientState::Connected: return "connected";
    case ClientState::Primed: return "primed";
    case ClientState::Active: return "active";
    case ClientState::Dropped: return "dropped";
    }
    return "?";
}

// All the state of one client. The handshake fills the challenge, take and apply record what the
// server sent, and send_packet reads both to build the next packet. There is no locking, so one
// client belongs to one thread at a time.
struct Client::Impl {
    ClientOptions options;
    UdpSocket socket;
    Address server;
    // Result of resolving the address in the constructor, which cannot return a Status;
    // ensure_open reports it later, with server_error as the reason.
    bool server_ok = false;
    std::string server_error;

    ClientState state = ClientState::Disconnected;
    std::int32_t challenge = 0;
    int qport = 0;

    // The netchan.
    std::int32_t outgoing_sequence = 1;
    Reassembler reassembler;
    // Sequence of the last server message applied, returned to the server as message_ack.
    std::int32_t server_message_sequence = 0;
    long long last_send = 0;

    // What the server sent.
    std::int32_t server_command_sequence = 0;
    // Texts of the server's commands by sequence number. The newest one is part of the key for our
    // outgoing messages, so a wrong or missing text here would garble what we send.
    std::string server_command_ring[kMaxReliableCommands];
    // Server commands in the order taken, kept until the next connect, so they can still be read
    // after a disconnect or a drop.
    std::vector<ServerCommand> log;
    // Index of the first log entry that wait_for_command has not looked at yet.
    std::size_t wait_cursor = 0;
    std::string configstrings[kMaxConfigstrings];
    // A long configstring while its bcs0, bcs1 and bcs2 pieces arrive, held as the text of an
    // ordinary "cs" command.
    std::string big_configstring;
    std::int32_t server_id = 0;
    int client_num = -1;
    std::int32_t checksum_feed = 0;
    std::string dropped_reason;

    // What we send reliably.
    std::int32_t reliable_sequence = 0;
    // Commands from reliable_ack + 1 to reliable_sequence are still unconfirmed and go out again
    // in each packet.
    std::int32_t reliable_ack = 0;
    // Texts of our own commands by sequence number, needed both for resending and as part of the
    // key that decodes server messages. The index is masked with the size less one, which works
    // only while the size is a power of two.
    std::string reliable_ring[kMaxReliableCommands];

    // The clock of our usercmds.
    bool have_snapshot = false;
    // Server time of the last snapshot; snapshot_clock is our own clock when it came. Together
    // they let the server's time be estimated between snapshots.
    std::int32_t snapshot_time = 0;
    long long snapshot_clock = 0;
    long long connected_clock = 0;
    std::int32_t last_command_time = 0;

    // These counters are left alone by reset_connection, so they add up over all the connections
    // of one client.
    int bad_packets = 0;
    std::string last_bad;
    int fragmented = 0;

    // Both sides count from the start on a new connection, so sequences, rings and reassembly
    // state must go together: an old text left under a reused number could serve as a wrong key.
    // The socket, the qport and the resolved address stay.
    void reset_connection() {
        state = ClientState::Disconnected;
        outgoing_sequence = 1;
        reassembler = Reassembler{};
        server_message_sequence = 0;
        last_send = 0;
        server_command_sequence = 0;
        for (auto& s : server_command_ring) s.clear();
        log.clear();
        wait_cursor = 0;
        for (auto& s : configstrings) s.clear();
        big_configstring.clear();
        server_id = 0;
        client_num = -1;
        checksum_feed = 0;
        dropped_reason.clear();
        reliable_sequence = reliable_ack = 0;
        for (auto& s : reliable_ring) s.clear();
        have_snapshot = false;
        snapshot_time = 0;
        last_command_time = 0;
    }

    void bad(const std::string& why) {
        ++bad_packets;
        last_bad = why;
    }

    // Opens the socket on first use and keeps it, so later connects send from the same local port.
    // A bad server address is reported before any socket is opened.
    Status ensure_open() {
        if (!server_ok) {
            return Status::failure("server address " + server_error);
        }
        if (socket.is_open()) {
            return Status::success();
        }
        return socket.open(options.bind, options.bind_port);
    }

    Status send_bytes(const std::vector<std::uint8_t>& bytes) {
        return socket.send(server, bytes.data(), bytes.size());
    }

    Status send_text(const std::string& text) {
        return send_bytes(connectionless_packet(text));
    }

    // True while sequenced packets may be exchanged. Disconnected and Dropped both fall outside,
    // which stops service and makes take ignore channel packets.
    bool in_netchan() const {
        return state == ClientState::Connected || state == ClientState::Primed ||
               state == ClientState::Active;
    }

    // Gives a time for the next usercmd that always rises. If a snapshot of time 5000 came 30 ms
    // ago, the result is 5030; if a new snapshot then says 5010, the result is 5031, one past the
    // last, instead of going back.
    std::int32_t next_command_time(long long now) {
        std::int32_t t;
        if (have_snapshot) {
            t = snapshot_time + static_cast<std::int32_t>(now - snapshot_clock);
        } else {
            // Before the first snapshot there is no server time to go by, so the milliseconds
            // since the connect stand in, plus one so that the first is not 0.
            t = static_cast<std::int32_t>(now - connected_clock) + 1;
        }
        if (t <= last_command_time) {
            t = last_command_time + 1;
        }
        last_command_time = t;
        return t;
    }

    Status send_packet(long long now) {
        ClientMessage m;
        m.server_id = server_id;
        m.message_ack = server_message_sequence;
        m.command_ack = server_command_sequence;
        // Sends again whatever is not yet acknowledged, since a datagram may be lost: with 3
        // acknowledged and 5 queued last, it carries commands 4 and 5.
        for (std::int32_t i = reliable_ack + 1; i <= reliable_sequence; ++i) {
            m.commands.emplace_back(i, reliable_ring[i & (kMaxReliableCommands - 1)]);
        }
        // A usercmd is sent only once a gamestate has come, for until then server_id does not name
        // a running game.
        if (state == ClientState::Primed || state == ClientState::Active) {
            m.has_usercmd = true;
            m.server_time = next_command_time(now);
        }
        std::vector<std::uint8_t> bytes = write_client_message(m);
        // Coding comes after the message is complete and before it is framed, so fragments are cut
        // from coded bytes. The key takes in the challenge and the text of the last server command
        // we acknowledge, which the server can look up from the same number.
        encode_client_message(
            bytes, challenge,
            server_command_ring[server_command_sequence & (kMaxReliableCommands - 1)]);
        // A long message may become several packets, all under one sequence number. The number and
        // last_send move on only after the last packet went out.
        for (const auto& p : frame_client_message(outgoing_sequence, qport, bytes)) {
            Status s = send_bytes(p);
            if (!s) {
                return s;
            }
        }
        ++outgoing_sequence;
        last_send = now;
        return Status::success();
    }

    // Takes a "cs INDEX VALUE" text. One with no digits for its index, or an index out of range,
    // is ignored without touching the table.
    void set_configstring(const std::string& text) {
        std::vector<std::string> words = tokenize(text);
        if (words.size() < 2) {
            return;
        }
        char* end = nullptr;
        long index = std::strtol(words[1].c_str(), &end, 10);
        if (end == words[1].c_str() || index < 0 || index >= kMaxConfigstrings) {
            return;
        }
        configstrings[index] = join(words, 2);
        // Configstring 1 carries sv_serverid, which our messages must repeat. When the server
        // changes it by command, as in "cs 1 \sv_serverid\77", server_id has to follow to 77 at
        // once.
        if (index == 1) {
            server_id = std::atoi(info_value(configstrings[1], "sv_serverid").c_str());
        }
    }

    // Acts on the few commands that change the client's own state; the others are only kept in the
    // log by apply.
    void server_command(const std::string& text) {
        std::vector<std::string> words = tokenize(text);
        if (words.empty()) {
            return;
        }
        const std::string& name = words[0];
        if (name == "disconnect") {
            state = ClientState::Dropped;
            dropped_reason = words.size() > 1 ? words[1] : "";
        } else if (name == "cs") {
            set_configstring(text);
        } else if (name == "bcs0" && words.size() >= 3) {
            // The opening quote is left unclosed until bcs2. Pieces "abc", "def" and "ghi" for
            // index 5 grow to cs 5 "abcdefghi", which set_configstring then reads like a short
            // one. A new bcs0 throws away an unfinished string.
            big_configstring = "cs " + words[1] + " \"" + words[2];
        } else if (name == "bcs1" && words.size() >= 3) {
            big_configstring += words[2];
        } else if (name == "bcs2" && words.size() >= 3) {
            big_configstring += words[2] + "\"";
            set_configstring(big_configstring);
            big_configstring.clear();
        }
    }

    // Brings the state up to date with one parsed message. Acknowledgement, commands, gamestate
    // and snapshot are handled in that order, so a message holding both gamestate and snapshot can
    // pass through Primed to Active in one call.
    void apply(const ServerMessage& m, std::int32_t sequence, long long now) {
        server_message_sequence = sequence;
        // An acknowledgement from too far back counts as all, as the engine counts it;
        // one of a command never sent is ignored, so that nothing counts as taken that
        // the server did not take.
        if (m.reliable_ack < reliable_sequence - kMaxReliableCommands) {
            reliable_ack = reliable_sequence;
        } else if (m.reliable_ack > reliable_sequence) {
            bad("acknowledges command " + std::to_string(m.reliable_ack) + ", past the last sent (" +
                std::to_string(reliable_sequence) + ")");
        } else if (m.reliable_ack > reliable_ack) {
            reliable_ack = m.reliable_ack;
        }
        for (const auto& c : m.commands) {
            // The server repeats commands until we acknowledge them, so old ones arrive again.
            // With 7 taken last, a message holding 6, 7 and 8 logs and runs only 8.
            if (c.sequence <= server_command_sequence) {
                continue;
            }
            server_command_sequence = c.sequence;
            server_command_ring[c.sequence & (kMaxReliableCommands - 1)] = c.text;
            log.push_back({c.sequence, c.text});
            server_command(c.text);
        }
        if (m.has_gamestate) {
            server_command_sequence = m.gamestate_command_sequence;
            // A gamestate replaces the whole table, so strings it does not mention must not
            // survive from the game before.
            for (auto& s : configstrings) s.clear();
            for (const auto& [index, text] : m.configstrings) {
                // The index is not tested here: this relies on parse_server_message giving only
                // indexes within the table, a promise the fuzz target checks.
                configstrings[index] = text;
            }
            server_id = std::atoi(info_value(configstrings[1], "sv_serverid").c_str());
            client_num = m.client_num;
            checksum_feed = m.checksum_feed;
            // The old snapshot's time may belong to another game, so usercmd times fall back on
            // the connect clock until a new snapshot comes.
            have_snapshot = false;
            // A disconnect command in this same message has already set Dropped, and a gamestate
            // must not bring the client back.
            if (state != ClientState::Dropped) {
                state = ClientState::Primed;
            }
            last_send = 0;  // answer at once: the first usercmd puts us in the game
        }
        if (m.has_snapshot) {
            have_snapshot = true;
            snapshot_time = m.snapshot_time;
            snapshot_clock = now;
            if (state == ClientState::Primed && !(m.snapshot_flags & kSnapNotActive)) {
                state = ClientState::Active;
            }
        }
    }

    // Handles one datagram, whose sender the caller has already compared with the server's
    // address. Outside the channel only a disconnect matters here; handshake answers are read by
    // exchange and connect themselves.
    void take(const std::vector<std::uint8_t>& packet, long long now) {
        if (is_connectionless(packet)) {
            std::string text = connectionless_text(packet);
            if (in_netchan() && starts_with(text, "disconnect")) {
                state = ClientState::Dropped;
                // A reason given earlier by the server is kept, as it says more than this general
                // one.
                if (dropped_reason.empty()) {
                    dropped_reason = "the server sent a disconnect packet";
                }
            }
            return;
        }
        if (!in_netchan()) {
            return;
        }
        std::vector<std::uint8_t> message;
        std::string why;
        switch (reassembler.take(packet.data(), packet.size(), message, &why)) {
        case Reassembler::Result::Bad:
            bad(why);
            return;
        case Reassembler::Result::Pending:
        case Reassembler::Result::Dropped:
            return;
        case Reassembler::Result::Message:
            // The top bit of the sequence marks a fragment. This is reached only by the packet
            // that completes a message, so whole messages are counted, not their pieces.
            if (packet.size() >= 4 && (packet[3] & 0x80)) {
                ++fragmented;
            }
            break;
        }
        // The server keys its message with the text of one of our commands and names it by number,
        // so the lookup goes to the ring of what we sent. Decoding must come before the parse,
        // which reads plain data.
        decode_server_message(message, challenge, [this](std::int32_t ack) -> const std::string& {
            return reliable_ring[ack & (kMaxReliableCommands - 1)];
        });
        ServerMessage parsed;
        if (!parse_server_message(message, parsed, &why)) {
            bad(why);
            return;
        }
        apply(parsed, reassembler.incoming_sequence, now);
    }

    // Reads every datagram already waiting, without waiting for more.
    void drain() {
        std::vector<std::uint8_t> packet;
        Address from;
        // The limit of 256 gives control back to service even if datagrams come in as fast as they
        // are read. Those from other addresses count toward it but are dropped.
        for (int i = 0; i < 256 && socket.receive(0, packet, from, nullptr); ++i) {
            if (same_address(from, server)) {
                take(packet, now_ms());
            }
        }
    }

    // Services the channel until done() holds; fails on timeout or when dropped. One
    // round is always made (send when due, read what waits), even with no time given.
    Status service(int timeout_ms, const std::function<bool()>& done, const std::string& what) {
        long long deadline = now_ms() + std::max(0, timeout_ms);
        for (;;) {
            // Tested before the state, so a condition met by the server's last message still
            // counts as success when that message also dropped us.
            if (done()) {
                return Status::success();
            }
            if (state == ClientState::Dropped) {
                return Status::failure(what + ": dropped by the server: " + dropped_reason);
            }
            if (!in_netchan()) {
                return Status::failure(what + ": not connected");
            }
            long long now = now_ms();
            int interval = state == ClientState::Connected ? kSendConnectedMs : kSendInGameMs;
            if (now - last_send >= interval) {
                Status s = send_packet(now);
                if (!s) {
                    return s;
                }
            }
            drain();
            if (done()) {
                return Status::success();
            }
            if (state == ClientState::Dropped) {
                // Goes back to the top, where the drop is turned into the failure text.
                continue;
            }
            now = now_ms();
            if (now >= deadline) {
                return Status::failure(what + ": no answer within " + std::to_string(timeout_ms) +
                                       " ms (state " + to_string(state) + ")");
            }
            // Sleeps until the deadline or the next send, whichever is sooner. After a gamestate
            // has set last_send to 0 this lies in the past, so the receive does not wait and the
            // next round sends.
            long long wake = std::min(deadline, last_send + interval);
            std::vector<std::uint8_t> packet;
            Address from;
            if (socket.receive(static_cast<int>(std::max(0LL, wake - now)), packet, from, nullptr) &&
                same_address(from, server)) {
                take(packet, now_ms());
            }
        }
    }

    // Sends text connectionless until an answer that pick() takes comes.
    bool exchange(const std::string& text, long long deadline,
                  const std::function<bool(const std::string&)>& pick) {
        long long last = 0;
        for (;;) {
            long long now = now_ms();
            if (now >= deadline) {
                return false;
            }
            if (now - last >= kResendConnectMs) {
                if (!send_text(text)) {
                    return false;
                }
                last = now;
            }
            long long wake = std::min(deadline, last + kResendConnectMs);
            std::vector<std::uint8_t> packet;
            Address from;
            // The tests run left to right: pick sees a text only if it came from the server and
            // carries the connectionless mark, which connectionless_text relies on. Anything else
            // is dropped and the wait goes on.
            if (socket.receive(static_cast<int>(std::max(0LL, wake - now)), packet, from,
                               nullptr) &&
                same_address(from, server) && is_connectionless(packet) &&
                pick(connectionless_text(packet))) {
                return true;
            }
        }
    }
};

// Resolves the address now but leaves the socket closed. A qport given in the options is cut to 16
// bits, so 70000 becomes 4464; a negative one asks for a random value.
Client::Client(ClientOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->server_ok = to_address(impl_->options.server, impl_->server, &impl_->server_error);
    if (impl_->options.qport >= 0) {
        impl_->qport = impl_->options.qport & 0xffff;
    } else {
        std::random_device random;
        impl_->qport = static_cast<int>(random() & 0xffff);
    }
}

// Tells the server we are leaving if the channel is still up; the Status is dropped, as a
// destructor has no way to return it.
Client::~Client() {
    if (impl_->in_netchan()) {
        disconnect();
    }
}

Status Client::open() { return impl_->ensure_open(); }

// Runs the handshake in two stages under one deadline: getchallenge, then connect with the
// challenge in the userinfo. On acceptance the channel is up but still silent, and enter_game has
// to drive it further.
ConnectResult Client::connect(const std::string& userinfo) {
    Impl& c = *impl_;
    ConnectResult result;
    Status s = c.ensure_open();
    if (!s) {
        result.text = s.error;
        return result;
    }
    if (c.in_netchan()) {
        disconnect();  // a second connect starts over, as a client's reconnect does
    }
    c.reset_connection();
    long long deadline = now_ms() + c.options.timeout_ms;
    std::string refused;
    bool got_refusal = false;
    // Either stage may be answered by a "print" instead, which is how the server refuses. The six
    // characters cut off are "print" and the newline.
    auto refusal = [&](const std::string& text) {
        if (starts_with(text, "print\n")) {
            refused = text.substr(6);
            got_refusal = true;
            return true;
        }
        return false;
    };
    bool challenged = c.exchange("getchallenge", deadline, [&](const std::string& text) {
        if (starts_with(text, "challengeResponse")) {
            std::vector<std::string> words = tokenize(text);
            c.challenge = words.size() > 1 ? std::atoi(words[1].c_str()) : 0;
            return true;
        }
        return refusal(text);
    });
    if (!challenged) {
        result.text = "no challengeResponse within " + std::to_string(c.options.timeout_ms) + " ms";
        return result;
    }
    // A refusal already given to getchallenge skips the connect packet. The exchange counted as
    // answered in that case too, so the flag is what tells the two apart.
    if (!got_refusal) {
        std::string info = info_set(userinfo, "protocol", std::to_string(kProtocolVersion));
        info = info_set(info, "qport", std::to_string(c.qport));
        info = info_set(info, "challenge", std::to_string(c.challenge));
        std::vector<std::uint8_t> packet = connect_packet(info);
        long long last = 0;
        bool answered = false;
        while (!answered) {
            long long now = now_ms();
            if (now >= deadline) {
                result.text = "no answer to connect within " +
                              std::to_string(c.options.timeout_ms) + " ms";
                return result;
            }
            if (now - last >= kResendConnectMs) {
                Status sent = c.send_bytes(packet);
                if (!sent) {
                    result.text = sent.error;
                    return result;
                }
                last = now;
            }
            std::vector<std::uint8_t> reply;
            Address from;
            long long wake = std::min(deadline, last + kResendConnectMs);
            if (!c.socket.receive(static_cast<int>(std::max(0LL, wake - now)), reply, from,
                                  nullptr) ||
                !same_address(from, c.server) || !is_connectionless(reply)) {
                continue;
            }
            std::string text = connectionless_text(reply);
            if (starts_with(text, "connectResponse")) {
                answered = true;
            } else if (refusal(text)) {
                answered = true;
            }
        }
    }
    if (got_refusal) {
        result.outcome = ConnectOutcome::Refused;
        result.raw_text = refused;
        result.text = refusal_text(refused);
        return result;
    }
    // The state opens the channel to service and take. A last_send of 0 lets the first packet go
    // without waiting out an interval.
    c.state = ClientState::Connected;
    c.connected_clock = now_ms();
    c.last_send = 0;
    result.outcome = ConnectOutcome::Accepted;
    return result;
}

// Services the channel through both steps: a gamestate makes the client Primed, its usercmds then
// let the server begin the game for it, and the first snapshot without the not-active flag makes
// it Active.
Status Client::enter_game() {
    Impl& c = *impl_;
    return c.service(c.options.timeout_ms, [&] { return c.state == ClientState::Active; },
                     "enter_game");
}

// Only stores the command; it leaves with the next packet that service or disconnect sends. Use
// flush to wait until the server has it.
Status Client::queue_command(const std::string& text) {
    Impl& c = *impl_;
    if (!c.in_netchan()) {
        return Status::failure(std::string("queue_command: not connected (state ") +
                               to_string(c.state) + ")");
    }
    if (text.size() > 1023) {
        return Status::failure("queue_command: " + std::to_string(text.size()) +
                               " bytes; the engine reads a command of 1023 at most");
    }
    // One slot is kept free because the text of the last acknowledged command may still be the key
    // of a server message. In a ring of 64 with 0 acknowledged, command 64 would overwrite slot 0,
    // so at most 63 may wait.
    if (c.reliable_sequence - c.reliable_ack >= kMaxReliableCommands - 1) {
        return Status::failure("queue_command: " + std::to_string(kMaxReliableCommands - 1) +
                               " commands already wait for their acknowledgement");
    }
    ++c.reliable_sequence;
    c.reliable_ring[c.reliable_sequence & (kMaxReliableCommands - 1)] = text;
    return Status::success();
}

Status Client::flush() {
    Impl& c = *impl_;
    // The target is fixed before the wait, and last_send is cleared so that the queued commands do
    // not wait for the next interval.
    std::int32_t target = c.reliable_sequence;
    c.last_send = 0;
    return c.service(c.options.timeout_ms, [&] { return c.reliable_ack >= target; },
                     "waiting for the acknowledgement of a command");
}

// A timeout here does not take the command back: it stays queued and is sent again by later calls
// that service the channel.
Status Client::send_command(const std::string& text) {
    Status s = queue_command(text);
    if (!s) {
        return s;
    }
    return flush();
}

Status Client::set_userinfo(const std::string& userinfo) {
    return send_command("userinfo \"" + userinfo + "\"");
}

// The condition never holds, so service can end only with a failure, and running out of time is
// the normal one. Its status is therefore passed on only if the connection is gone.
Status Client::pump(int ms) {
    Impl& c = *impl_;
    Status s = c.service(ms, [] { return false; }, "pump");
    if (c.state == ClientState::Dropped || !c.in_netchan()) {
        return s;
    }
    return Status::success();
}

// Gives each connected client one round in turn until the time is up, so none falls silent while
// another is served. A drop does not end the loop early: the others run on, and the first dropped
// client in list order is reported at the end.
Status pump_all(const std::vector<Client*>& clients, int ms) {
    long long deadline = now_ms() + std::max(0, ms);
    for (;;) {
        for (Client* c : clients) {
            if (c->impl_->in_netchan()) {
                c->pump(0);
            }
        }
        long long now = now_ms();
        if (now >= deadline) {
            for (std::size_t i = 0; i < clients.size(); ++i) {
                if (clients[i]->state() == ClientState::Dropped) {
                    return Status::failure("pump_all: client " + std::to_string(i) +
                                           " (from " + clients[i]->local().host + ":" +
                                           std::to_string(clients[i]->local().port) +
                                           ") dropped by the server: " +
                                           clients[i]->dropped_reason());
                }
            }
            return Status::success();
        }
        // The clients' sockets are read in turn; a short nap keeps the turn small.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5LL, deadline - now)));
    }
}

// Looks through the log from wait_cursor, then services the channel for more. The cursor only
// moves forward, past entries that did not match as well: after commands A, B and C, a wait for C
// means a later wait for A does not find the old one. Pass null for found if the text is not
// needed.
Status Client::wait_for_command(const std::string& needle, int timeout_ms, ServerCommand* found) {
    Impl& c = *impl_;
    auto seen = [&] {
        for (; c.wait_cursor < c.log.size(); ++c.wait_cursor) {
            if (c.log[c.wait_cursor].text.find(needle) != std::string::npos) {
                if (found) {
                    *found = c.log[c.wait_cursor];
                }
                ++c.wait_cursor;
                return true;
            }
        }
        return false;
    };
    if (seen()) {
        return Status::success();
    }
    Status s = c.service(timeout_ms, seen, "waiting for a server command with '" + needle + "'");
    if (!s && c.state == ClientState::Dropped && seen()) {
        return Status::success();
    }
    return s;
}

// Being dropped already counts as success, since the server has let go of the client anyway.
Status Client::disconnect() {
    Impl& c = *impl_;
    if (!c.in_netchan()) {
        return c.state == ClientState::Dropped ? Status::success()
                                               : Status::failure("disconnect: not connected");
    }
    Status s = queue_command("disconnect");
    // The engine sends it three times and waits for nothing: the server drops the
    // client on the first it reads.
    for (int i = 0; s && i < 3; ++i) {
        s = c.send_packet(now_ms());
    }
    // Set only after the sends and whatever their result, so the destructor does not try a second
    // time.
    c.state = ClientState::Disconnected;
    return s;
}

const std::vector<ServerCommand>& Client::server_commands() const { return impl_->log; }

// Picks the "print" commands out of the log and gives their first argument with the quoting
// resolved by tokenize.
std::vector<std::string> Client::prints() const {
    std::vector<std::string> out;
    for (const auto& c : impl_->log) {
        std::vector<std::string> words = tokenize(c.text);
        if (words.size() >= 2 && words[0] == "print") {
            out.push_back(words[1]);
        }
    }
    return out;
}

// An index out of range gives an empty string, the same as a configstring that was never set.
std::string Client::configstring(int index) const {
    if (index < 0 || index >= kMaxConfigstrings) {
        return {};
    }
    return impl_->configstrings[index];
}

std::string Client::configstring_value(int index, const std::string& key) const {
    return info_value(configstring(index), key);
}

ClientState Client::state() const { return impl_->state; }
int Client::client_num() const { return impl_->client_num; }
std::string Client::dropped_reason() const { return impl_->dropped_reason; }
const Endpoint& Client::local() const { return impl_->socket.local(); }
int Client::qport() const { return impl_->qport; }
int Client::challenge() const { return impl_->challenge; }
int Client::bad_packets() const { return impl_->bad_packets; }
std::string Client::last_bad_packet() const { return impl_->last_bad; }
int Client::fragmented_messages() const { return impl_->fragmented; }

// Needs no connection: the socket is opened if necessary and the channel's state is left as it is.
Status Client::send_connectionless(const std::string& text) {
    Status s = impl_->ensure_open();
    return s ? impl_->send_text(text) : s;
}

// Sends the bytes exactly as given, with no sequence, coding or mark added, and does not advance
// outgoing_sequence.
Status Client::send_raw(const std::vector<std::uint8_t>& bytes) {
    Status s = impl_->ensure_open();
    return s ? impl_->send_bytes(bytes) : s;
}

// Sends one connectionless text and gathers the answers. The status tells only whether the sending
// worked, so a silent server shows as success with no packets.
Answers request(const std::string& bind, const Endpoint& server, const std::string& text,
                int timeout_ms, int quiet_ms) {
    Answers answers;
    Address to;
    std::string why;
    if (!to_address(server, to, &why)) {
        answers.status = Status::failure("server address " + why);
        return answers;
    }
    UdpSocket socket;
    answers.status = socket.open(bind, 0);
    if (!answers.status) {
        return answers;
    }
    std::vector<std::uint8_t> p = connectionless_packet(text);
    answers.status = socket.send(to, p.data(), p.size());
    if (!answers.status) {
        return answers;
    }
    long long start = now_ms();
    long long deadline = start + timeout_ms;
    // Until the first answer the full timeout applies; each answer then sets a shorter wait for
    // the next. With a timeout of 2000 and a quiet time of 200, a single answer after 50 ms ends
    // the call at about 250 ms.
    long long quiet_until = deadline;
    for (;;) {
        long long now = now_ms();
        long long until = std::min(deadline, quiet_until);
        if (now >= until) {
            break;
        }
        std::vector<std::uint8_t> reply;
        Address from;
        if (!socket.receive(static_cast<int>(until - now), reply, from, nullptr)) {
            continue;
        }
        // Datagrams from elsewhere, or without the mark, do not extend the quiet time.
        if (!same_address(from, to) || !is_connectionless(reply)) {
            continue;
        }
        std::string answer = connectionless_text(reply);
        if (starts_with(answer, "print\n")) {
            answers.printed += answer.substr(6);
        }
        answers.packets.push_back(std::move(answer));
        quiet_until = now_ms() + quiet_ms;
    }
    return answers;
}

// The output of one command can come in several print packets, which request joins in printed in
// the order they arrive.
Answers rcon(const std::string& bind, const Endpoint& server, const std::string& password,
             const std::string& command, int timeout_ms, int quiet_ms) {
    return request(bind, server, "rcon " + password + " " + command, timeout_ms, quiet_ms);
}

}  // namespace shalvek::net

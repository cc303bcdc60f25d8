// The game's network protocol (protocol 84, as ET 2.60b and ET:Legacy 2.85 servers
// speak it), client side: enough to play real servers on loopback from tests.
//
// A Client owns one UDP socket bound to an address of the caller's choosing
// (127.0.0.x or ::1), so a test can play several clients from one address or from
// many. Nothing here runs in the background: the connection is serviced only inside
// the calls below (each of which sends the packets the server needs to keep the
// client alive while it waits), so a test that idles calls pump() now and then.
// Every wait is bounded by the client's timeout; a bad or truncated server packet is
// counted and dropped (or ends the call with an error), never read past its end.
#ifndef SHALVEK_NET_CLIENT_H
#define SHALVEK_NET_CLIENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace shalvek::net {

// The outcome of a call that can fail: ok, or why not (a sentence for a test's log).
struct Status {
    bool ok = true;
    std::string error;

    static Status success() { return {}; }
    static Status failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

// "127.0.0.1:27960", "[::1]:27960", "127.0.0.1" (port 27960) or "::1". Numeric only:
// nothing is ever looked up. Only loopback addresses (127.0.0.0/8, ::1) are taken, for
// the server and for the bind address alike: this is a tool for tests on one machine,
// and it never sends a packet anywhere else.
struct Endpoint {
    std::string host;  // numeric, without brackets
    std::uint16_t port = 27960;
};
// Parses text into out; on failure says why in *why (when given).
bool parse_endpoint(const std::string& text, Endpoint& out, std::string* why = nullptr);

struct ClientOptions {
    Endpoint server{"127.0.0.1", 27960};
    std::string bind = "127.0.0.1";  // the source address; ::1 for an IPv6 server
    std::uint16_t bind_port = 0;     // 0: any free port
    int timeout_ms = 5000;           // the bound of every call that waits
    int qport = -1;                  // the netchan's qport; -1: one drawn at random
};

// What the server sent as a reliable command, in the order it came, with its
// sequence number: e.g. `print "...\n"`, `cs 5 "..."`, `chat "..."`,
// `disconnect "reason"`. The text is as the server wrote it.
struct ServerCommand {
    int sequence = 0;
    std::string text;
};

enum class ConnectOutcome {
    Accepted,  // connectResponse: the netchan is open
    Refused,   // the server answered print\nTEXT: text holds TEXT
    Error,     // no answer, a bad one, or a local failure: text says which
};
struct ConnectResult {
    ConnectOutcome outcome = ConnectOutcome::Error;
    // Refused: the server's text without its line end and without the leading tag
    // the engines put before some texts ("[err_dialog]", "[err_prot]"); raw_text
    // keeps what came after "print\n" as it came. Error: why.
    std::string text;
    std::string raw_text;
};

enum class ClientState {
    Disconnected,  // never connected, refused, or disconnect() was called
    Connected,     // connectResponse came; waiting for the gamestate
    Primed,        // the gamestate came; no snapshot yet
    Active,        // snapshots come: the server has the client in the game
    Dropped,       // the server sent `disconnect` (dropped_reason() says why) or timed out
};
const char* to_string(ClientState state);

class Client {
public:
    explicit Client(ClientOptions options);
    ~Client();  // sends disconnect when still connected; closes the socket
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens the socket (bind). Called by connect() when not yet done; exposed so a
    // test can see a bind failure apart from a refusal.
    Status open();

    // getchallenge, then connect with this user-info. userinfo is the whole
    // backslash text ("\name\x\rate\25000\cl_guid\..."); the library sets its
    // `challenge`, `qport` and `protocol` keys (overwriting any the caller gave) and
    // leaves every other pair, and their order, as given. Called while connected, it
    // disconnects first.
    ConnectResult connect(const std::string& userinfo);

    // After Accepted: waits for the gamestate, sends usercmds until the server sends
    // snapshots (Active). Fails when dropped, refused by the game, or on timeout.
    Status enter_game();

    // A reliable client command (`say hi`, `team r`, `callvote ...`): queued, sent
    // with every packet until the server acknowledges it; waits for that ack. Texts
    // over 1023 bytes are refused (the engine's reader would take them apart), and so
    // is a 256th command while 255 wait for their acknowledgement. A server's flood
    // protection holds a command back unacknowledged: it is sent again until taken.
    Status send_command(const std::string& text);
    // Queues a reliable command and returns at once; flush() or any waiting call sends
    // it. For flood tests that send many commands without waiting each time.
    Status queue_command(const std::string& text);
    // Waits until every queued command is acknowledged.
    Status flush();

    // `userinfo "..."` as a reliable command (waits for its ack). The text goes as
    // given: nothing is added.
    Status set_userinfo(const std::string& userinfo);

    // Services the connection for ms milliseconds: reads what comes, sends usercmds
    // (when Active) and unacknowledged commands. Fails only when dropped.
    Status pump(int ms);

    // Services the connection until a server command whose text contains needle comes
    // (counting from commands not yet seen by an earlier wait_for_command), or timeout.
    // Returns it in *found (when given).
    Status wait_for_command(const std::string& needle, int timeout_ms,
                            ServerCommand* found = nullptr);

    // Sends `disconnect` (a few times, as the engine does) and closes the channel.
    Status disconnect();

    // What the server sent so far (every reliable command since connect()).
    const std::vector<ServerCommand>& server_commands() const;
    // The `print` texts among them, unquoted, in order.
    std::vector<std::string> prints() const;

    // Configstring i as last set by the gamestate or a `cs`/`bcs` command; empty when
    // unset or out of range.
    std::string configstring(int index) const;
    // The value of key in configstring index's info text (0: serverinfo, 1:
    // systeminfo); empty when missing.
    std::string configstring_value(int index, const std::string& key) const;

    ClientState state() const;
    int client_num() const;            // from the gamestate; -1 before it
    std::string dropped_reason() const;  // the server's `disconnect` text, when Dropped
    const Endpoint& local() const;       // the bound address and port (after open())
    int qport() const;
    int challenge() const;

    // Connectionless text to the server from this client's socket (four 0xFF bytes,
    // then text), for tests that play what a client may send outside the netchan.
    Status send_connectionless(const std::string& text);
    // A raw datagram from this client's socket, as given (fuzzing a server, floods).
    Status send_raw(const std::vector<std::uint8_t>& bytes);

    // Counters a test may check: packets dropped as bad or truncated, and why the
    // last was.
    int bad_packets() const;
    std::string last_bad_packet() const;
    // Server messages that came in more than one fragment (a large gamestate does).
    int fragmented_messages() const;

    struct Impl;

private:
    friend Status pump_all(const std::vector<Client*>& clients, int ms);
    std::unique_ptr<Impl> impl_;
};

// Services several clients together for ms milliseconds, so that none of them falls
// silent while a test waits on another (or on something else). Fails with the first
// client (by its place in the list) that the server has dropped by the end; the
// others are still serviced to the end.
Status pump_all(const std::vector<Client*>& clients, int ms);

// The answers to a connectionless request, collected until quiet_ms pass with nothing
// new or timeout_ms in all.
struct Answers {
    Status status;
    std::vector<std::string> packets;  // each answer's text after the four 0xFF bytes
    // The text of the `print\n` answers joined (without their "print\n"), in order.
    std::string printed;
};

// A connectionless request (`getstatus`, `getinfo x`, ...) from bind to server.
Answers request(const std::string& bind, const Endpoint& server, const std::string& text,
                int timeout_ms = 2000, int quiet_ms = 300);

// `rcon PASSWORD COMMAND` from bind to server, collecting the print answers (there may
// be several packets: ET 2.60b flushes its output every 240 bytes). Bad passwords are
// answered too ("Bad rconpassword."). ET 2.60b ignores an rcon that comes within 500 ms
// of the last one from anyone: such an rcon gives no answers (status stays ok, printed
// empty), so a test spaces its rcons.
Answers rcon(const std::string& bind, const Endpoint& server, const std::string& password,
             const std::string& command, int timeout_ms = 2000, int quiet_ms = 300);

}  // namespace shalvek::net

#endif

// Protocol 84 below the client: the packet layout, the XOR coding of sequenced
// messages, fragment reassembly and the parsing of what a server sends. Pure
// functions over bytes (no sockets), so the tests and the fuzzer drive them directly.
#ifndef SHALVEK_NET_PROTOCOL_H
#define SHALVEK_NET_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shalvek::net {

constexpr int kProtocolVersion = 84;
constexpr int kMaxReliableCommands = 256;  // both sides keep this many, by sequence
constexpr std::size_t kMaxMessage = 32768;
constexpr std::size_t kFragmentSize = 1300;  // a fragment this long has more after it
constexpr std::uint32_t kFragmentBit = 0x80000000u;
constexpr int kMaxConfigstrings = 1024;
constexpr int kEntityNumberBits = 10;
constexpr int kSnapNotActive = 2;  // a snapshot's flag while the client is not in game

enum ServerOp { svc_bad, svc_nop, svc_gamestate, svc_configstring, svc_baseline,
                svc_serverCommand, svc_download, svc_snapshot, svc_EOF };
enum ClientOp { clc_bad, clc_nop, clc_move, clc_moveNoDelta, clc_clientCommand, clc_EOF };

// The XOR coding of a message's bytes from `start` on, with a key that starts as
// `seed` and takes in the bytes of `text` (a command both sides know) one a byte:
// bytes over 127 and '%' count as '.', as the engine's reader stores them.
void xor_code(std::uint8_t* data, std::size_t size, std::size_t start, std::uint8_t seed,
              const std::string& text);

// A client message (its coded bits, without the netchan header) made ready to send:
// the bytes past the first 12 XOR-coded with the challenge, the server id and message
// acknowledge the message starts with, and the last server command received.
void encode_client_message(std::vector<std::uint8_t>& message, std::int32_t challenge,
                           const std::string& last_server_command);

// The key of a usercmd's changed fields (0 when no field changes, then unused).
std::int32_t hash_key(const std::string& text, int max_length);

// A server packet's sequenced message after reassembly: the 4 sequence bytes (without
// the fragment bit), then the coded message.
struct Reassembler {
    std::int32_t incoming_sequence = 0;
    std::int32_t fragment_sequence = 0;
    std::vector<std::uint8_t> fragments;

    enum class Result { Message, Pending, Dropped, Bad };
    // Takes one packet (not connectionless); Message puts the whole message in *out.
    // Dropped: old or out of order, as the engine drops it. Bad: malformed (*why).
    Result take(const std::uint8_t* packet, std::size_t size, std::vector<std::uint8_t>& out,
                std::string* why);
};

// Undoes the server's XOR coding of a reassembled message in place: the key from the
// challenge and the sequence, and the client command the message acknowledges, which
// command_for(ack) gives (the client's own, by sequence).
template <typename CommandFor>
void decode_server_message(std::vector<std::uint8_t>& message, std::int32_t challenge,
                           CommandFor command_for);
std::int32_t peek_reliable_ack(const std::vector<std::uint8_t>& message);

struct ServerMessage {
    std::int32_t reliable_ack = 0;
    struct Command {
        std::int32_t sequence;
        std::string text;
    };
    std::vector<Command> commands;

    bool has_gamestate = false;
    std::int32_t gamestate_command_sequence = 0;
    std::vector<std::pair<int, std::string>> configstrings;
    int baselines = 0;
    std::int32_t client_num = -1;
    std::int32_t checksum_feed = 0;

    bool has_snapshot = false;
    std::int32_t snapshot_time = 0;
    int snapshot_flags = 0;
};

// Parses a reassembled, decoded message (bit 32 on). False with *why on anything the
// engine's client would refuse, or a read past the end. What comes after a snapshot's
// header is not read (the rest of it is entity state this client has no use for).
bool parse_server_message(const std::vector<std::uint8_t>& message, ServerMessage& out,
                          std::string* why);

// The client message: the three longs, the unacknowledged commands, an optional
// usercmd, EOF.
struct ClientMessage {
    std::int32_t server_id = 0;
    std::int32_t message_ack = 0;
    std::int32_t command_ack = 0;
    std::vector<std::pair<std::int32_t, std::string>> commands;
    bool has_usercmd = false;
    std::int32_t server_time = 0;
};
std::vector<std::uint8_t> write_client_message(const ClientMessage& message);

// The datagrams of a sequenced client message: one, or fragments when it is long.
std::vector<std::vector<std::uint8_t>> frame_client_message(
    std::int32_t sequence, int qport, const std::vector<std::uint8_t>& message);

// Four 0xFF bytes, then text: a connectionless packet.
std::vector<std::uint8_t> connectionless_packet(const std::string& text);

// The connect packet: four 0xFF bytes, `connect "USERINFO"`, coded past byte 12.
std::vector<std::uint8_t> connect_packet(const std::string& userinfo);

// Info strings: the value of key (case-insensitive, first pair), and the text with
// key set (every earlier pair of that key removed, the new pair appended).
std::string info_value(const std::string& info, const std::string& key);
std::string info_set(const std::string& info, const std::string& key, const std::string& value);

// The engine's command-line split: white space separates, a double-quoted run is one
// word (a quote ends it even without a closing one); `//` starts a comment.
std::vector<std::string> tokenize(const std::string& text);

// ---- template definition

template <typename CommandFor>
void decode_server_message(std::vector<std::uint8_t>& message, std::int32_t challenge,
                           CommandFor command_for) {
    if (message.size() < 4) {
        return;
    }
    std::uint32_t sequence = static_cast<std::uint32_t>(message[0]) |
                             static_cast<std::uint32_t>(message[1]) << 8 |
                             static_cast<std::uint32_t>(message[2]) << 16 |
                             static_cast<std::uint32_t>(message[3]) << 24;
    std::int32_t ack = peek_reliable_ack(message);
    std::uint8_t seed = static_cast<std::uint8_t>(static_cast<std::uint32_t>(challenge) ^ sequence);
    xor_code(message.data(), message.size(), 8, seed, command_for(ack));
}

}  // namespace shalvek::net

#endif

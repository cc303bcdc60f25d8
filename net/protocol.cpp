/*
 * Builds the packets a game client sends and takes apart those a server sends back. Outgoing,
 * write_client_message makes the message, encode_client_message XOR-codes it in place, and
 * frame_client_message adds the headers; coding must come before framing, because it reads its key
 * from the message's first bytes. Incoming, Reassembler::take yields a whole message,
 * decode_server_message undoes the coding, and parse_server_message reads it from bit 32. Only the
 * Reassembler keeps state between packets; the rest work on their arguments alone.
 */
#include "protocol.h"

#include <algorithm>
#include <cctype>

#include "huffman.h"
#include "msg.h"

namespace shalvek::net {

namespace {

// Works the same on any host byte order. Each byte is widened to unsigned before its shift, so a
// top byte of 0x80 or more never reaches the sign bit of an int. The caller must have checked that
// four bytes are there.
std::uint32_t read_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The result is signed: the bytes FF FF give -1, which is why the reassembler has to test for a
// negative length.
int read_le16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void put_le16(std::vector<std::uint8_t>& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

// Returns false so that a parser can report and leave in one statement; why may be null when the
// caller wants no reason.
bool fail(std::string* why, const std::string& text) {
    if (why) {
        *why = text;
    }
    return false;
}

// The fields of an entity's state in the order a delta lists them: the bits of each,
// 0 for a float (protocol facts: entityStateFields of ET's qcommon/msg.c).
const int kEntityFieldBits[] = {
    8, 24, 8, 32, 32, 0, 0, 0, 0, 0, 0,           // eType eFlags pos.*
    8, 32, 32, 0, 0, 0, 0, 0, 0,                  // apos.*
    32, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // time time2 origin origin2 angles angles2
    10, 10, 10, 8, 32, 32, 9, 9, 16, 8, 24,       // otherEntityNum .. solid
    10, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,             // event eventParm eventSequence events eventParms
    16, 8, 10, 10, 10, 32, 32, 32, 8, 8,          // powerups .. teamNum
    32, 32, 32, 4, 2,                             // effect1..3Time animMovetype aiState
};
constexpr int kEntityFields = sizeof(kEntityFieldBits) / sizeof(kEntityFieldBits[0]);
// The width of a float sent as a small integer; a flag bit ahead of it chooses between this and
// the full 32 bits.
constexpr int kFloatIntBits = 13;

// Reads past one entity delta; the values are not kept.
void skip_entity_delta(MsgReader& in) {
    // The delta carries no length, so each field must be consumed at its exact width: one bit too
    // many or too few would misread everything after it.
    if (in.bits(1) == 1) {
        return;  // removed
    }
    if (in.bits(1) == 0) {
        return;  // unchanged
    }
    int changed = in.byte();
    // The count comes from the packet and can be as high as 255, so it is capped to the table.
    // After an overrun it is -1 and the loop does not run.
    if (changed > kEntityFields) {
        changed = kEntityFields;
    }
    for (int i = 0; i < changed && !in.overrun(); ++i) {
        if (!in.bits(1)) {
            continue;
        }
        int bits = kEntityFieldBits[i];
        if (bits == 0) {
            if (in.bits(1) == 0) {
                continue;  // 0.0
            }
            // The inner call is an argument of the outer one, so the flag bit is read first, then
            // the value it describes.
            in.bits(in.bits(1) == 0 ? kFloatIntBits : 32);
        } else if (in.bits(1)) {
            in.bits(bits);
        }
    }
}

}  // namespace

void xor_code(std::uint8_t* data, std::size_t size, std::size_t start, std::uint8_t seed,
              const std::string& text) {
    // The key depends on the seed and text but never on the data, so the same call both codes and
    // decodes. With seed 0x10, text "ab" and start 12, byte 12 uses 0x10 ^ 0x61 = 0x71, byte 13
    // uses 0x71 ^ (0x62 << 1) = 0xB5, and byte 14 wraps back to 'a'.
    std::uint8_t key = seed;
    std::size_t index = 0;
    for (std::size_t i = start; i < size; ++i) {
        if (index >= text.size()) {
            index = 0;
        }
        int c = text.empty() ? 0 : static_cast<unsigned char>(text[index]);
        if (c > 127 || c == '%') {
            c = '.';
        }
        // The shift follows the index in the whole buffer, not the distance from start, so both
        // sides must hold the message at the same alignment.
        key ^= static_cast<std::uint8_t>(c << (i & 1));
        ++index;
        data[i] ^= key;
    }
}

void encode_client_message(std::vector<std::uint8_t>& message, std::int32_t challenge,
                           const std::string& last_server_command) {
    if (message.size() <= 12) {
        return;
    }
    // The two numbers are Huffman-coded bits rather than plain little-endian words, so they are
    // read back through a MsgReader. This must happen before the XOR pass changes the buffer.
    MsgReader in(message.data(), message.size());
    std::int32_t server_id = in.longv();
    std::int32_t message_ack = in.longv();
    std::uint8_t seed = static_cast<std::uint8_t>(challenge ^ server_id ^ message_ack);
    xor_code(message.data(), message.size(), 12, seed, last_server_command);
}

// Sums the characters weighted by position, stopping at a NUL, the end or max_length, then folds
// the high bits down. For "ab" the sum is 97 * 119 + 98 * 120 = 23303, and 23303 ^ 22 ^ 0 gives
// 23313.
std::int32_t hash_key(const std::string& text, int max_length) {
    std::int32_t hash = 0;
    for (int i = 0; i < max_length && i < static_cast<int>(text.size()) && text[i]; ++i) {
        // The signed cast makes bytes over 127 count as negative on every platform, whatever the
        // sign of plain char.
        hash += static_cast<signed char>(text[i]) * (119 + i);
    }
    return hash ^ (hash >> 10) ^ (hash >> 20);
}

// Starts at bit 32 to pass the plain sequence bytes. The decoder needs this number before it can
// undo the XOR, because it selects the command text that forms the key.
std::int32_t peek_reliable_ack(const std::vector<std::uint8_t>& message) {
    MsgReader in(message.data(), message.size(), 32);
    return in.longv();
}

Reassembler::Result Reassembler::take(const std::uint8_t* packet, std::size_t size,
                                      std::vector<std::uint8_t>& out, std::string* why) {
    if (size < 4) {
        fail(why, "packet of " + std::to_string(size) + " bytes, shorter than a sequence");
        return Result::Bad;
    }
    std::uint32_t raw = read_le32(packet);
    bool fragmented = (raw & kFragmentBit) != 0;
    std::int32_t sequence = static_cast<std::int32_t>(raw & ~kFragmentBit);
    std::size_t offset = 4;
    int start = 0, length = 0;
    if (fragmented) {
        if (size < 8) {
            fail(why, "fragment of " + std::to_string(size) + " bytes, shorter than its header");
            return Result::Bad;
        }
        start = read_le16(packet + 4);
        length = read_le16(packet + 6);
        offset = 8;
    }
    // Refuses old and repeated packets. incoming_sequence moves only when a message is complete,
    // so the fragments of one message, which share a sequence, all pass this test until the last
    // is in.
    if (sequence <= incoming_sequence) {
        return Result::Dropped;
    }
    if (!fragmented) {
        incoming_sequence = sequence;
        out.assign(packet, packet + size);
        return Result::Message;
    }
    // A new sequence abandons whatever was gathered for the one before.
    if (sequence != fragment_sequence) {
        fragment_sequence = sequence;
        fragments.clear();
    }
    // The start must equal the bytes gathered so far: after one full fragment only a start of 1300
    // fits. A repeated fragment is dropped here too, and what was gathered stays.
    if (start != static_cast<int>(fragments.size())) {
        return Result::Dropped;  // a fragment was lost; the whole message is
    }
    // The negative test comes first, since the casts after it would turn a negative length into a
    // huge one.
    if (length < 0 || offset + static_cast<std::size_t>(length) > size ||
        fragments.size() + static_cast<std::size_t>(length) > kMaxMessage) {
        fail(why, "fragment length " + std::to_string(length) + " beyond the packet (" +
                      std::to_string(size - offset) + " bytes) or the message limit");
        return Result::Bad;
    }
    fragments.insert(fragments.end(), packet + offset, packet + offset + length);
    // Only a fragment shorter than the full size ends a message, so one of 2600 bytes needs a
    // third, empty fragment to complete it.
    if (static_cast<std::size_t>(length) == kFragmentSize) {
        return Result::Pending;
    }
    out.clear();
    // Puts the sequence back in front without the fragment bit, giving the same layout as an
    // unfragmented packet, so decoding and parsing need not know which it was.
    put_le32(out, static_cast<std::uint32_t>(sequence));
    out.insert(out.end(), fragments.begin(), fragments.end());
    fragments.clear();
    incoming_sequence = sequence;
    return Result::Message;
}

// Fills out as it goes, so after a false return it may hold part of the message. The reader turns
// failed reads into 0 or -1, and the overrun tests keep such values from being taken for real
// ones.
bool parse_server_message(const std::vector<std::uint8_t>& message, ServerMessage& out,
                          std::string* why) {
    if (message.size() < 5) {
        return fail(why, "server message of " + std::to_string(message.size()) +
                             " bytes, too short");
    }
    MsgReader in(message.data(), message.size(), 32);
    out.reliable_ack = in.longv();
    for (;;) {
        if (in.overrun()) {
            return fail(why, "read past the end of the server message");
        }
        int op = in.byte();
        if (op == svc_EOF) {
            return true;
        }
        switch (op) {
        case svc_nop:
            break;
        case svc_serverCommand: {
            std::int32_t sequence = in.longv();
            std::string text = in.string();
            // A string that runs off the end simply stops, so this test is what keeps a truncated
            // command out of the list.
            if (in.overrun()) {
                return fail(why, "server command cut short");
            }
            out.commands.push_back({sequence, text});
            break;
        }
        case svc_gamestate: {
            out.has_gamestate = true;
            out.gamestate_command_sequence = in.longv();
            for (;;) {
                int entry = in.byte();
                if (in.overrun()) {
                    return fail(why, "gamestate cut short");
                }
                if (entry == svc_EOF) {
                    break;
                }
                if (entry == svc_configstring) {
                    int index = in.shortv();
                    // The index is read as signed 16 bits, so both ends of the range need testing.
                    if (index < 0 || index >= kMaxConfigstrings) {
                        return fail(why, "configstring index " + std::to_string(index) +
                                             " out of range");
                    }
                    // The last argument keeps bytes over 127 as they are, unlike in server
                    // commands; '%' still becomes '.'.
                    std::string text = in.string(8191, true);
                    out.configstrings.emplace_back(index, text);
                } else if (entry == svc_baseline) {
                    int number = in.bits(kEntityNumberBits);
                    (void)number;  // 10 bits cannot be out of range
                    skip_entity_delta(in);
                    ++out.baselines;
                } else {
                    return fail(why, "bad gamestate entry " + std::to_string(entry));
                }
            }
            out.client_num = in.longv();
            out.checksum_feed = in.longv();
            // One test covers both numbers above, because the overrun mark stays set once made.
            if (in.overrun()) {
                return fail(why, "gamestate cut short");
            }
            break;
        }
        case svc_snapshot:
            out.has_snapshot = true;
            out.snapshot_time = in.longv();
            in.byte();  // the frame it deltas from
            out.snapshot_flags = in.byte();
            if (in.overrun()) {
                return fail(why, "snapshot header cut short");
            }
            return true;
        case svc_download:
            return fail(why, "a download this client never asked for");
        default:
            if (in.overrun()) {
                return fail(why, "read past the end of the server message");
            }
            return fail(why, "illegible server message: op " + std::to_string(op));
        }
    }
}

std::vector<std::uint8_t> write_client_message(const ClientMessage& message) {
    MsgWriter out;
    out.longv(message.server_id);
    out.longv(message.message_ack);
    out.longv(message.command_ack);
    for (const auto& [sequence, text] : message.commands) {
        out.byte(clc_clientCommand);
        out.longv(sequence);
        out.string(text);
    }
    if (message.has_usercmd) {
        // One usercmd that changes nothing from the null one, so its key is not needed.
        out.byte(clc_moveNoDelta);
        out.byte(1);
        // A time of 0..255 goes as a 1 and 8 bits, any other as a 0 and 32 bits: 200 takes the
        // short form, 256 the long one.
        if (message.server_time >= 0 && message.server_time < 256) {
            out.bits(1, 1);
            out.bits(static_cast<std::uint32_t>(message.server_time), 8);
        } else {
            out.bits(0, 1);
            out.longv(message.server_time);
        }
        out.bits(0, 1);
    }
    out.byte(clc_EOF);
    return out.bytes();
}

std::vector<std::vector<std::uint8_t>> frame_client_message(
    std::int32_t sequence, int qport, const std::vector<std::uint8_t>& message) {
    std::vector<std::vector<std::uint8_t>> packets;
    // The comparison is strict because a fragment of exactly kFragmentSize means that more
    // follows. A message of 1300 bytes is therefore sent as a full fragment and an empty one, and
    // one of 3000 as 1300, 1300 and 400.
    if (message.size() < kFragmentSize) {
        std::vector<std::uint8_t> p;
        put_le32(p, static_cast<std::uint32_t>(sequence));
        put_le16(p, qport);
        p.insert(p.end(), message.begin(), message.end());
        packets.push_back(std::move(p));
        return packets;
    }
    // As the engine: fragments of kFragmentSize, the last shorter (empty when the
    // message is a whole number of them), all with the same sequence.
    std::size_t start = 0;
    for (;;) {
        std::size_t length = std::min(kFragmentSize, message.size() - start);
        std::vector<std::uint8_t> p;
        put_le32(p, static_cast<std::uint32_t>(sequence) | kFragmentBit);
        // Client packets carry the qport between the sequence and the fragment fields; the server
        // packets that Reassembler::take reads have no such field.
        put_le16(p, qport);
        put_le16(p, static_cast<int>(start));
        put_le16(p, static_cast<int>(length));
        p.insert(p.end(), message.begin() + static_cast<std::ptrdiff_t>(start),
                 message.begin() + static_cast<std::ptrdiff_t>(start + length));
        packets.push_back(std::move(p));
        start += length;
        if (length != kFragmentSize) {
            break;
        }
    }
    return packets;
}

std::vector<std::uint8_t> connectionless_packet(const std::string& text) {
    std::vector<std::uint8_t> packet(4 + text.size(), 0xff);
    std::copy(text.begin(), text.end(), packet.begin() + 4);
    return packet;
}

std::vector<std::uint8_t> connect_packet(const std::string& userinfo) {
    std::string text = "connect \"" + userinfo + "\"";
    // The first 8 characters are "connect " with its space, which with the four 0xFF bytes makes
    // the 12 uncoded ones. The opening quote is already in the coded part.
    std::vector<std::uint8_t> packet = connectionless_packet(text.substr(0, 8));  // plain
    std::vector<std::uint8_t> coded =
        compress(reinterpret_cast<const std::uint8_t*>(text.data()) + 8, text.size() - 8);
    packet.insert(packet.end(), coded.begin(), coded.end());
    return packet;
}

namespace {

bool same_key(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because tolower is undefined for negative values other than EOF,
        // which a plain char over 127 may be.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Calls visit(key, value, begin, end) for each pair; begin..end spans "\key\value".
template <typename Visit>
void each_pair(const std::string& info, Visit visit) {
    // The leading backslash is optional, and a last key with no value ends the walk without a
    // visit. In "\name\bob\rate\5" the first pair spans 0..9, and the walk resumes at the
    // backslash at 9. The visitor returns false to stop early.
    std::size_t i = 0;
    while (i < info.size()) {
        std::size_t begin = i;
        if (info[i] == '\\') {
            ++i;
        }
        std::size_t key_end = info.find('\\', i);
        if (key_end == std::string::npos) {
            return;
        }
        std::string key = info.substr(i, key_end - i);
        std::size_t value_end = info.find('\\', key_end + 1);
        if (value_end == std::string::npos) {
            value_end = info.size();
        }
        std::string value = info.substr(key_end + 1, value_end - key_end - 1);
        if (!visit(key, value, begin, value_end)) {
            return;
        }
        i = value_end;
    }
}

}  // namespace

// A missing key and a key with an empty value both give an empty string.
std::string info_value(const std::string& info, const std::string& key) {
    std::string found;
    each_pair(info, [&](const std::string& k, const std::string& v, std::size_t, std::size_t) {
        if (same_key(k, key)) {
            found = v;
            return false;
        }
        return true;
    });
    return found;
}

// Rebuilds the text pair by pair, so setting NAME to b in "name\a\rate\5" gives "\rate\5\name\b":
// the leading backslash is supplied and the new pair goes last.
std::string info_set(const std::string& info, const std::string& key, const std::string& value) {
    std::string out;
    each_pair(info, [&](const std::string& k, const std::string& v, std::size_t, std::size_t) {
        if (!same_key(k, key)) {
            out += "\\" + k + "\\" + v;
        }
        return true;
    });
    out += "\\" + key + "\\" + value;
    return out;
}

std::vector<std::string> tokenize(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0, n = text.size();
    // Gives 0 past the end, so looking one character ahead needs no bounds test. Bytes come back
    // unsigned, so those over 127 count as word characters and not as white space.
    auto at = [&](std::size_t k) -> unsigned char {
        return k < n ? static_cast<unsigned char>(text[k]) : 0;
    };
    for (;;) {
        while (i < n && at(i) <= ' ') {
            ++i;
        }
        if (i >= n) {
            return words;
        }
        if (at(i) == '/' && at(i + 1) == '/') {
            return words;
        }
        // A block comment separates words like white space does; one that is never closed swallows
        // the rest of the text.
        if (at(i) == '/' && at(i + 1) == '*') {
            std::size_t end = text.find("*/", i + 2);
            if (end == std::string::npos) {
                return words;
            }
            i = end + 2;
            continue;
        }
        std::string word;
        // Inside quotes, spaces and comment marks are ordinary characters, and an empty pair of
        // quotes yields an empty word.
        if (at(i) == '"') {
            ++i;
            while (i < n && at(i) != '"') {
                word.push_back(text[i++]);
            }
            if (i < n) {
                ++i;
            }
            words.push_back(word);
            continue;
        }
        while (i < n && at(i) > ' ') {
            if (at(i) == '"' || (at(i) == '/' && (at(i + 1) == '/' || at(i + 1) == '*'))) {
                break;
            }
            word.push_back(text[i++]);
        }
        words.push_back(word);
    }
}

}  // namespace shalvek::net

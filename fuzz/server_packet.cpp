// Fuzzes what the network client makes of server packets: reassembly, the XOR
// decoding and the parsing of sequenced messages. The input's first byte chooses:
//   even: raw datagrams as a server sends them: a 32-bit challenge, then packets of a
//         16-bit little-endian length and that many bytes (each handed over in a heap
//         block of exactly its length), all through one reassembler;
//   odd:  the rest is a message's plain bytes, coded with the static Huffman tree
//         behind a 4-byte sequence, as a server's coding leaves them, then parsed: so
//         that mutations reach the parser's deeper branches.
// A parse may fail; it may not read outside its message or crash.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "msg.h"
#include "protocol.h"

using namespace shalvek::net;

namespace {

void parse(const std::vector<std::uint8_t>& message) {
    ServerMessage out;
    std::string why;
    if (!parse_server_message(message, out, &why) && why.empty()) {
        std::abort();  // a refusal always says why
    }
    for (const auto& [index, text] : out.configstrings) {
        if (index < 0 || index >= kMaxConfigstrings) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    if (data[0] & 1) {
        MsgWriter w;
        for (std::size_t i = 1; i < size; ++i) {
            w.byte(data[i]);
        }
        std::vector<std::uint8_t> coded = w.bytes();
        std::vector<std::uint8_t> message(4 + coded.size(), 0);
        message[0] = 1;
        std::copy(coded.begin(), coded.end(), message.begin() + 4);
        parse(message);
        return 0;
    }
    if (size < 5) {
        return 0;
    }
    std::int32_t challenge;
    std::memcpy(&challenge, data + 1, 4);
    Reassembler reassembler;
    std::string commands[4] = {"", "say hi", "userinfo \"\\name\\x\"", "%\xff"};
    for (std::size_t at = 5; at + 2 <= size;) {
        std::size_t length = data[at] | data[at + 1] << 8;
        at += 2;
        if (length > size - at) {
            length = size - at;
        }
        std::unique_ptr<std::uint8_t[]> packet(new std::uint8_t[length ? length : 1]);
        std::memcpy(packet.get(), data + at, length);
        at += length;
        std::vector<std::uint8_t> message;
        if (reassembler.take(packet.get(), length, message, nullptr) !=
            Reassembler::Result::Message) {
            continue;
        }
        decode_server_message(message, challenge, [&](std::int32_t ack) {
            return commands[ack & 3];
        });
        parse(message);
    }
    return 0;
}

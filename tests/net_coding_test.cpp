// The codes the engine and this client must agree on bit for bit: the connect packet's
// adaptive Huffman code, the netchan's static one with the message bit layout, and the
// XOR coding of sequenced messages. The expected bytes came from ET 2.60b's own
// qcommon/huffman.c and msg.c, run once on these inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "huffman.h"
#include "msg.h"
#include "protocol.h"

namespace {

using namespace shalvek::net;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::uint32_t fnv1a(const Bytes& b) {
    std::uint32_t h = 2166136261u;
    for (std::uint8_t c : b) {
        h = (h ^ c) * 16777619u;
    }
    return h;
}

struct AdaptiveCase {
    int line;
    std::string text;
    Bytes coded;
};

const AdaptiveCase kAdaptive[] = {
    {__LINE__, "a", {0x00, 0x01, 0x86, 0x00}},
    {__LINE__, "aaaa", {0x00, 0x04, 0x86, 0x07}},
    {__LINE__, "abcabc", {0x00, 0x06, 0x86, 0x8c, 0x30, 0x76, 0x01}},
    {__LINE__, "\"\\name\\x\\protocol\\84\"",
     {0x00, 0x15, 0x44, 0x74, 0xb0, 0x8b, 0x21, 0x6c, 0xc7, 0x94, 0xf0, 0x10, 0x1c, 0x8a,
      0xd3, 0xb0, 0x37, 0x2e, 0x19, 0x8c, 0x2d, 0x6c, 0x58, 0x38, 0x0e, 0x96, 0x07}},
    {__LINE__,
     "\"\\name\\ETPlayer\\rate\\25000\\snaps\\20\\cl_guid\\0123456789ABCDEF0123456789ABCDEF"
     "\\protocol\\84\\qport\\1234\\challenge\\-5678\"",
     {0x00, 0x74, 0x44, 0x74, 0xb0, 0x8b, 0x21, 0x6c, 0xc7, 0x94, 0x10, 0x05, 0x95, 0xa3,
      0x30, 0x6c, 0x50, 0x3c, 0xcb, 0x38, 0x9d, 0x86, 0xb8, 0xe8, 0x0d, 0xd3, 0xc0, 0xea,
      0x30, 0x94, 0xfa, 0xc2, 0xb9, 0x39, 0x70, 0x90, 0xef, 0x7b, 0xc1, 0x38, 0x6e, 0xf4,
      0x3b, 0xe6, 0x07, 0xd7, 0x8a, 0x65, 0xc3, 0x64, 0xc8, 0x30, 0x52, 0x81, 0x59, 0xc3,
      0x72, 0x24, 0xd8, 0x02, 0xec, 0x1c, 0x0e, 0x07, 0xa7, 0x44, 0xd0, 0x20, 0x84, 0x11,
      0x56, 0x88, 0x68, 0x12, 0x31, 0xe4, 0x94, 0x86, 0xd1, 0x77, 0x6d, 0x53, 0x57, 0x65,
      0x5e, 0x70, 0x63, 0x35, 0x8e, 0x7d, 0x7d, 0x57, 0x5d, 0x57, 0xff, 0xc8, 0x3b, 0x8e,
      0x47, 0x1e, 0x9b, 0x05, 0xe1, 0xe0, 0x45, 0xc7, 0x02, 0x5d, 0x2d, 0xeb, 0xb2, 0xa4,
      0x81, 0xd6, 0xad, 0x0b, 0xd9, 0x01}},
};

TEST(AdaptiveHuffman, CodesAsTheEngineDoesAndBack) {
    for (const auto& c : kAdaptive) {
        SCOPED_TRACE(c.line);
        Bytes plain = bytes_of(c.text);
        Bytes coded = compress(plain.data(), plain.size());
        EXPECT_EQ(coded, c.coded);
        Bytes back;
        ASSERT_TRUE(decompress(coded.data(), coded.size(), 65535, back));
        EXPECT_EQ(back, plain);
    }
}

// Every byte value first seen, then each again in the other order: every escape and
// every reshaping of a tree of all 256 leaves.
TEST(AdaptiveHuffman, AllByteValuesAsTheEngine) {
    Bytes plain;
    for (int i = 0; i < 256; ++i) plain.push_back(static_cast<std::uint8_t>(i));
    for (int i = 255; i >= 0; --i) plain.push_back(static_cast<std::uint8_t>(i));
    Bytes coded = compress(plain.data(), plain.size());
    ASSERT_EQ(coded.size(), 771u);
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + 8),
              (Bytes{0x02, 0x00, 0x00, 0x00, 0x01, 0x0a, 0x30, 0x40}));
    EXPECT_EQ(fnv1a(coded), 2390714607u);
    Bytes back;
    ASSERT_TRUE(decompress(coded.data(), coded.size(), 65535, back));
    EXPECT_EQ(back, plain);
}

struct BadCoded {
    int line;
    Bytes coded;
    std::size_t max_size;
};

TEST(AdaptiveHuffman, RefusesWhatRunsOutOrIsTooLong) {
    const BadCoded cases[] = {
        {__LINE__, {}, 100},
        {__LINE__, {0x00}, 100},
        {__LINE__, {0x00, 0x06, 0x86, 0x8c}, 100},  // "abcabc" cut short
        {__LINE__, {0xff, 0xff, 0x00, 0x00}, 65535},  // claims 65535 bytes
        {__LINE__, {0x00, 0x06, 0x86, 0x8c, 0x30, 0x76, 0x01}, 5},  // over the limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Bytes out{1, 2, 3};
        EXPECT_FALSE(decompress(c.coded.data(), c.coded.size(), c.max_size, out));
        EXPECT_EQ(out, (Bytes{1, 2, 3}));
    }
}

TEST(ConnectPacket, PlainUpToByteTwelveThenCoded) {
    Bytes p = connect_packet("\\name\\x\\protocol\\84");
    ASSERT_GE(p.size(), 12u);
    EXPECT_EQ(Bytes(p.begin(), p.begin() + 12),
              (Bytes{0xff, 0xff, 0xff, 0xff, 'c', 'o', 'n', 'n', 'e', 'c', 't', ' '}));
    EXPECT_EQ(Bytes(p.begin() + 12, p.end()), kAdaptive[3].coded);
}

// ---- the static code and the message bits

enum class Op { Bits, Byte, Short, Long, String };
struct Write {
    Op op;
    std::int64_t value;
    int count;
    std::string text;
};

void apply(MsgWriter& w, const Write& x) {
    switch (x.op) {
    case Op::Bits: w.bits(static_cast<std::uint32_t>(x.value), x.count); break;
    case Op::Byte: w.byte(static_cast<int>(x.value)); break;
    case Op::Short: w.shortv(static_cast<int>(x.value)); break;
    case Op::Long: w.longv(static_cast<std::int32_t>(x.value)); break;
    case Op::String: w.string(x.text); break;
    }
}

struct MsgCase {
    int line;
    std::vector<Write> writes;
    Bytes coded;  // as the engine's MSG_Write* leave the buffer (cursize bytes)
};

TEST(StaticHuffman, MessageBitsAsTheEngineWritesThem) {
    const MsgCase cases[] = {
        {__LINE__, {{Op::Long, 0, 0, ""}}, {0xaa, 0x00}},
        {__LINE__, {{Op::Long, 0x12345678, 0, ""}}, {0x4b, 0xe3, 0x4d, 0xc1, 0x07}},
        {__LINE__,
         {{Op::Byte, 255, 0, ""}, {Op::Short, -2, 0, ""}, {Op::Bits, 5, 3, ""},
          {Op::Bits, 1, 1, ""}},
         {0xe4, 0x8b, 0x6c}},
        {__LINE__, {{Op::String, 0, 0, "say hello"}},
         {0x79, 0x3c, 0xe1, 0x37, 0x07, 0xc3, 0xc4, 0x9c, 0x15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MsgWriter w;
        for (const auto& x : c.writes) apply(w, x);
        EXPECT_EQ(w.bytes(), c.coded);
    }
}

TEST(StaticHuffman, EveryByteValueAsTheEngineAndBack) {
    MsgWriter w;
    for (int i = 0; i < 256; ++i) w.byte(i);
    Bytes coded = w.bytes();
    EXPECT_EQ(coded.size(), 289u);
    EXPECT_EQ(fnv1a(coded), 200585282u);
    MsgReader r(coded.data(), coded.size());
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(r.byte(), i);
    }
    EXPECT_FALSE(r.overrun());
}

TEST(MsgBits, ValuesReadBackAsWritten) {
    struct Case {
        int line;
        std::uint32_t value;
        int count;     // written with this many bits
        int read;      // read with this count (negative: signed)
        std::int32_t expected;
    };
    const Case cases[] = {
        {__LINE__, 1, 1, 1, 1},
        {__LINE__, 5, 3, 3, 5},
        {__LINE__, 0x3ff, 10, 10, 0x3ff},
        {__LINE__, 0x7ff, 10, 10, 0x3ff},  // the writer keeps only its bits
        {__LINE__, 0xffff, 16, -16, -1},
        {__LINE__, 0x8000, 16, -16, -32768},
        {__LINE__, 0x7fff, 16, -16, 32767},
        {__LINE__, 0xff, 8, -8, -1},
        {__LINE__, 0x12, 5, -5, -14},
        {__LINE__, 0x80000000u, 32, 32, INT32_MIN},
        {__LINE__, 0xdeadbeefu, 32, 32, static_cast<std::int32_t>(0xdeadbeefu)},
        {__LINE__, 0x1abcd, 17, 17, 0x1abcd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MsgWriter w;
        w.bits(3, 2);  // off the byte boundary
        w.bits(c.value, c.count);
        w.bits(1, 1);
        Bytes b = w.bytes();
        MsgReader r(b.data(), b.size());
        EXPECT_EQ(r.bits(2), 3);
        EXPECT_EQ(r.bits(c.read), c.expected);
        EXPECT_EQ(r.bits(1), 1);
        EXPECT_FALSE(r.overrun());
    }
}

TEST(MsgBits, StringsAsTheEngineReadsThem) {
    struct Case {
        int line;
        std::string written;
        bool big;
        std::size_t limit;
        std::string read;
    };
    const Case cases[] = {
        {__LINE__, "plain", false, 1023, "plain"},
        {__LINE__, "100%", false, 1023, "100."},
        {__LINE__, "a\xe9z", false, 1023, "a.z"},  // the writer makes it '.' already
        {__LINE__, "", false, 1023, ""},
        {__LINE__, "abcdef", false, 3, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MsgWriter w;
        w.string(c.written);
        w.byte(77);
        Bytes b = w.bytes();
        MsgReader r(b.data(), b.size());
        EXPECT_EQ(r.string(c.limit, c.big), c.read);
        if (c.limit >= c.written.size()) {
            EXPECT_EQ(r.byte(), 77);
        }
    }
}

TEST(MsgBits, ReadingPastTheEndGivesOverrunNotBytesBeyond) {
    MsgWriter w;
    w.longv(0x12345678);
    Bytes b = w.bytes();
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
        SCOPED_TRACE(cut);
        // A copy of exactly cut bytes, so that a read beyond is caught by ASan too.
        Bytes part(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));
        MsgReader r(part.data(), part.size());
        r.longv();
        EXPECT_TRUE(r.overrun());
        EXPECT_EQ(r.byte(), -1);
    }
}

// ---- the XOR coding

TEST(XorCoding, KeyTakesTheCommandInAsTheEngine) {
    // Worked by hand: seed 0x10; i=2 (even) takes 'a' as is, i=3 (odd) 'b' << 1, then
    // the text starts over; '%' and bytes over 127 count as '.'.
    struct Case {
        int line;
        std::string text;
        Bytes expected;  // of four zero bytes coded from index 2
    };
    const Case cases[] = {
        {__LINE__, "ab", {0x00, 0x00, 0x10 ^ 0x61, 0x10 ^ 0x61 ^ 0xc4}},
        {__LINE__, "", {0x00, 0x00, 0x10, 0x10}},
        {__LINE__, "%\xff", {0x00, 0x00, 0x10 ^ 0x2e, 0x10 ^ 0x2e ^ 0x5c}},
        {__LINE__, "a", {0x00, 0x00, 0x10 ^ 0x61, 0x10 ^ 0x61 ^ 0xc2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Bytes data(4, 0);
        xor_code(data.data(), data.size(), 2, 0x10, c.text);
        EXPECT_EQ(data, c.expected);
    }
}

TEST(XorCoding, ClientMessageKeepsItsHeadAndComesBack) {
    ClientMessage m;
    m.server_id = 7654321;
    m.message_ack = 42;
    m.command_ack = 3;
    m.commands = {{1, "team r"}};
    m.has_usercmd = true;
    m.server_time = 123456;
    Bytes plain = write_client_message(m);
    // As the engine's CL_WritePacket writes the same fields.
    EXPECT_EQ(plain, (Bytes{0xc1, 0x0f, 0x90, 0x75, 0x06, 0x95, 0xad, 0x86, 0x6e, 0x35,
                            0x0b, 0xe3, 0x79, 0x74, 0x1f, 0xc9, 0xde, 0x9e, 0x33, 0xd9,
                            0x8a, 0x00}));
    Bytes coded = plain;
    encode_client_message(coded, -1456686277, "print \"hi\"\n");
    EXPECT_EQ(Bytes(coded.begin(), coded.begin() + 12), Bytes(plain.begin(), plain.begin() + 12));
    EXPECT_NE(coded, plain);
    // The coding is its own inverse, with the same key.
    std::uint8_t seed = static_cast<std::uint8_t>(-1456686277 ^ 7654321 ^ 42);
    xor_code(coded.data(), coded.size(), 12, seed, "print \"hi\"\n");
    EXPECT_EQ(coded, plain);
}

TEST(XorCoding, UsercmdKeyHashAsTheEngine) {
    EXPECT_EQ(hash_key("print \"hello\"\n", 32), 149652);
    EXPECT_EQ(hash_key("", 32), 0);
}

}  // namespace

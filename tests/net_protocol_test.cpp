// What the client makes of server packets: reassembly of fragments, the parsing of
// sequenced messages (good ones, and bad or cut ones, which must give an error and
// never a read outside the packet), and the small text helpers the client builds on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "client.h"
#include "msg.h"
#include "protocol.h"

namespace {

using namespace shalvek::net;
using Bytes = std::vector<std::uint8_t>;

// A server message as the engine lays one out: the sequence in 4 plain bytes, then the
// coded bits of the reliable acknowledge and the operations.
struct ServerWriter {
    MsgWriter w;
    std::int32_t sequence;

    // The acknowledge goes through the bit writer before anything else, so it is the first coded
    // value of the body. Operations written to w afterwards follow it directly, with no byte
    // alignment in between.
    explicit ServerWriter(std::int32_t seq, std::int32_t ack) : sequence(seq) {
        w.longv(ack);
    }
    Bytes finish() {
        Bytes body = w.bytes();
        Bytes out(4 + body.size());
        // The sequence stays outside the coded bits, low byte first: 9 becomes 09 00 00 00.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
        std::copy(body.begin(), body.end(), out.begin() + 4);
        return out;
    }
};

// The constructor writes ack, body adds its operations to the same writer, and finish() puts the
// sequence in front. Taking body as a plain function lets the good and the bad messages share one
// frame.
Bytes server_message(std::int32_t seq, std::int32_t ack,
                     void (*body)(MsgWriter&)) {
    ServerWriter s(seq, ack);
    body(s.w);
    Bytes coded = s.finish();
    return coded;
}

// A message with one reliable command, a gamestate and a snapshot. The order of the writes is the
// format itself: there are no lengths or tags between fields, so one write added, dropped or given
// another width shifts everything after it.
void gamestate_body(MsgWriter& w) {
    w.byte(svc_serverCommand);
    w.longv(1);
    w.string("print \"welcome\\n\"");
    w.byte(svc_gamestate);
    w.longv(1);
    w.byte(svc_configstring);
    w.shortv(0);
    w.string("\\sv_hostname\\test");
    w.byte(svc_configstring);
    w.shortv(1);
    w.string("\\sv_serverid\\4242\\sv_pure\\0");
    w.byte(svc_baseline);
    w.bits(12, kEntityNumberBits);
    w.bits(0, 1);   // not removed
    w.bits(1, 1);   // a delta
    // The count has to match the fields described below, from eType to pos.trBase[0]. Each of them
    // starts with a changed bit, and only a changed one carries more: unchanged eFlags takes one
    // bit, eType takes 1 + 1 + 8.
    w.byte(6);      // six fields listed
    w.bits(1, 1);   // eType changed
    w.bits(1, 1);   //   not zero
    w.bits(3, 8);
    w.bits(0, 1);   // eFlags unchanged
    w.bits(1, 1);   // pos.trType changed
    w.bits(0, 1);   //   to zero
    w.bits(0, 1);   // pos.trTime unchanged
    w.bits(0, 1);   // pos.trDuration unchanged
    w.bits(1, 1);   // pos.trBase[0] changed, a float
    w.bits(1, 1);   //   not zero
    w.bits(0, 1);   //   a small integer
    // The value 100 is stored with 4096 added, giving 4196, which fits the 13 bits (largest value
    // 8191).
    w.bits(4096 + 100, 13);
    // This ends the list of gamestate entries, not the message: the client number and the checksum
    // feed still belong to the gamestate, and another operation follows them.
    w.byte(svc_EOF);
    w.longv(3);      // client number
    w.longv(98765);  // checksum feed
    w.byte(svc_snapshot);
    w.longv(5000);
    w.byte(0);
    w.byte(kSnapNotActive);
    w.byte(0);  // area bytes: not read
}

TEST(ServerMessage, GamestateWithCommandsBaselinesAndSnapshot) {
    Bytes m = server_message(9, 0, gamestate_body);
    ServerMessage out;
    std::string why;
    ASSERT_TRUE(parse_server_message(m, out, &why)) << why;
    ASSERT_EQ(out.commands.size(), 1u);
    EXPECT_EQ(out.commands[0].sequence, 1);
    EXPECT_EQ(out.commands[0].text, "print \"welcome\\n\"");
    ASSERT_TRUE(out.has_gamestate);
    ASSERT_EQ(out.configstrings.size(), 2u);
    EXPECT_EQ(out.configstrings[1].first, 1);
    // The server id is looked up inside the text of configstring 1, so this also checks that the
    // backslashes came through the string coding intact.
    EXPECT_EQ(info_value(out.configstrings[1].second, "sv_serverid"), "4242");
    EXPECT_EQ(out.baselines, 1);
    EXPECT_EQ(out.client_num, 3);
    EXPECT_EQ(out.checksum_feed, 98765);
    ASSERT_TRUE(out.has_snapshot);
    EXPECT_EQ(out.snapshot_time, 5000);
    EXPECT_EQ(out.snapshot_flags, kSnapNotActive);
}

// Each cut of a good message (but the last byte, which may be only the engine's
// padding) is refused, and nothing is read outside the cut copy (ASan's job).
TEST(ServerMessage, EveryCutOfAGoodMessageIsAnError) {
    Bytes m = server_message(9, 0, gamestate_body);
    // The longest cut tried is m.size() - 2 bytes; a message of 10 bytes would be tried at 0 to 8.
    // Cuts below 4 do not even hold the whole sequence and must still give a reason.
    for (std::size_t cut = 0; cut + 1 < m.size(); ++cut) {
        SCOPED_TRACE(cut);
        Bytes part(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(cut));
        ServerMessage out;
        std::string why;
        EXPECT_FALSE(parse_server_message(part, out, &why));
        EXPECT_FALSE(why.empty());
    }
}

void bad_op(MsgWriter& w) { w.byte(42); }
void bad_index(MsgWriter& w) {
    w.byte(svc_gamestate);
    w.longv(0);
    w.byte(svc_configstring);
    // The string after the index is complete, so the refusal has to come from the index and not
    // from a message that runs out.
    w.shortv(1024);
    w.string("x");
}
void bad_entry(MsgWriter& w) {
    w.byte(svc_gamestate);
    w.longv(0);
    // The same operation is accepted at the top level, where gamestate_body opens with it; here it
    // stands where a gamestate entry is expected.
    w.byte(svc_serverCommand);
}
void download(MsgWriter& w) { w.byte(svc_download); }
// The nop itself is accepted. The refusal comes when the next operation is sought and the bits
// have run out.
void no_eof(MsgWriter& w) { w.byte(svc_nop); }
void negative_index(MsgWriter& w) {
    w.byte(svc_gamestate);
    w.longv(0);
    w.byte(svc_configstring);
    // Written as 16 bits, -1 is 0xffff. The expected reason names "index -1", so the reader must
    // take the index as signed and not as 65535.
    w.shortv(-1);
    w.string("x");
}

TEST(ServerMessage, RefusesWhatTheEngineRefuses) {
    struct Case {
        int line;
        void (*body)(MsgWriter&);
        // Matching part of the reason keeps a case from passing because the message was refused
        // for some other fault.
        const char* why;  // a part of the reason
    };
    const Case cases[] = {
        {__LINE__, bad_op, "op 42"},
        {__LINE__, bad_index, "index 1024"},
        {__LINE__, negative_index, "index -1"},
        {__LINE__, bad_entry, "gamestate entry"},
        {__LINE__, download, "download"},
        {__LINE__, no_eof, "past the end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Bytes m = server_message(5, 0, c.body);
        ServerMessage out;
        std::string why;
        EXPECT_FALSE(parse_server_message(m, out, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Whatever arrives: random bytes, and good messages with bytes flipped.
TEST(ServerMessage, NoInputReadsOutsideIt) {
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    Bytes good = server_message(9, 0, gamestate_body);
    for (int round = 0; round < 3000; ++round) {
        Bytes m;
        // Odd rounds use 0 to 63 random bytes, the empty message included. Even rounds damage a
        // good message, which gets much deeper into the parser than noise does.
        if (round % 2) {
            m.resize(random() % 64);
            for (auto& b : m) b = static_cast<std::uint8_t>(random());
        } else {
            m = good;
            // The mask is 1 to 255 and never 0, so the chosen byte really changes. The cut of 0 to
            // 3 bytes that follows may still remove that byte again.
            m[random() % m.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
            m.resize(m.size() - random() % 4);
        }
        ServerMessage out;
        std::string why;
        // Either result is allowed, since a flipped bit may leave a message that still parses.
        // What is required is a reason with each refusal; a read outside the buffer is left for
        // ASan to report.
        if (!parse_server_message(m, out, &why)) {
            EXPECT_FALSE(why.empty());
        }
    }
}

// ---- fragments

Bytes packet(std::uint32_t seq, std::vector<int> header, const Bytes& payload) {
    Bytes p;
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(seq >> (8 * i)));
    for (int h : header) {
        p.push_back(static_cast<std::uint8_t>(h & 0xff));
        p.push_back(static_cast<std::uint8_t>((h >> 8) & 0xff));
    }
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

TEST(Reassembler, FragmentsMakeOneMessage) {
    Bytes first(kFragmentSize, 0x11), second(kFragmentSize, 0x22), last(7, 0x33);
    Reassembler r;
    Bytes out;
    std::string why;
    using R = Reassembler::Result;
    // The 8 bytes are the sequence and the two header values, start and length. A full fragment
    // leaves the message pending, because more must follow; the third one, with 7 bytes, ends it.
    EXPECT_EQ(r.take(packet(5 | kFragmentBit, {0, 1300}, first).data(), 8 + 1300, out, &why), R::Pending);
    EXPECT_EQ(r.take(packet(5 | kFragmentBit, {1300, 1300}, second).data(), 8 + 1300, out, &why), R::Pending);
    Bytes p = packet(5 | kFragmentBit, {2600, 7}, last);
    ASSERT_EQ(r.take(p.data(), p.size(), out, &why), R::Message);
    ASSERT_EQ(out.size(), 4u + 2607u);
    // The joined message looks like an unfragmented one: the sequence without its fragment bit,
    // then the payloads, with the fragment headers gone.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{5, 0, 0, 0}));
    EXPECT_EQ(out[4], 0x11);
    EXPECT_EQ(out[4 + 1300], 0x22);
    EXPECT_EQ(out.back(), 0x33);
    EXPECT_EQ(r.incoming_sequence, 5);
}

TEST(Reassembler, DropsAndRefusesAsTheEngine) {
    using R = Reassembler::Result;
    struct Step {
        std::uint32_t seq;
        std::vector<int> header;
        std::size_t payload;
        std::size_t cut;  // bytes taken off the packet's end
        R result;
    };
    struct Case {
        int line;
        std::vector<Step> steps;
    };
    // The steps of one case share a Reassembler, so a later step is judged by what the earlier
    // ones left. In the first row sequence 3 is delivered, then a repeated 3 and an older 2 are
    // dropped. Bad means a malformed packet, Dropped a well-formed one that doesn't fit the
    // current state.
    const Case cases[] = {
        {__LINE__, {{3, {}, 10, 0, R::Message}, {3, {}, 10, 0, R::Dropped}, {2, {}, 10, 0, R::Dropped}}},
        {__LINE__, {{3, {}, 0, 4, R::Bad}}},                                     // no sequence
        {__LINE__, {{3 | kFragmentBit, {0}, 0, 0, R::Bad}}},                     // half a header
        {__LINE__, {{3 | kFragmentBit, {0, 50}, 10, 0, R::Bad}}},                // longer than sent
        {__LINE__, {{3 | kFragmentBit, {0, -1}, 10, 0, R::Bad}}},                // negative
        {__LINE__, {{3 | kFragmentBit, {1300, 10}, 10, 0, R::Dropped}}},         // first one lost
        {__LINE__, {{3 | kFragmentBit, {0, 1300}, 1300, 0, R::Pending},
                    {4 | kFragmentBit, {1300, 10}, 10, 0, R::Dropped}}},         // another message's
        {__LINE__, {{3 | kFragmentBit, {0, 0}, 0, 0, R::Message}}},              // empty last fragment
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Reassembler r;
        for (const auto& s : c.steps) {
            Bytes p = packet(s.seq, s.header, Bytes(s.payload, 0));
            p.resize(p.size() - s.cut);
            // Shrinking p leaves its old allocation in place, where a read past the end could go
            // unnoticed; the new vector holds just the bytes that remain.
            Bytes copy(p);  // exact size, for ASan
            Bytes out;
            std::string why;
            EXPECT_EQ(r.take(copy.data(), copy.size(), out, &why), s.result);
            if (s.result == R::Bad) {
                EXPECT_FALSE(why.empty());
            }
        }
    }
}

// A fragment total past the engine's message limit is refused, not buffered.
TEST(Reassembler, RefusesMoreThanAMessage) {
    Reassembler r;
    Bytes out;
    std::string why;
    Bytes full(kFragmentSize, 1);
    Reassembler::Result last = Reassembler::Result::Pending;
    // Each fragment is full and starts where the last one ended, so none can finish the message or
    // be dropped for a gap. At most 30 * 1300 = 39000 bytes are offered, and the limit has to be
    // met within them.
    for (int i = 0; i < 30 && last == Reassembler::Result::Pending; ++i) {
        Bytes p = packet(7 | kFragmentBit, {i * 1300, 1300}, full);
        last = r.take(p.data(), p.size(), out, &why);
    }
    EXPECT_EQ(last, Reassembler::Result::Bad);
}

TEST(ClientFraming, LongMessagesGoInFragmentsTheServerJoins) {
    struct Case {
        int line;
        std::size_t size;
        std::size_t packets;
    };
    // A fragment shorter than kFragmentSize marks the end, so a message of exactly that size needs
    // an empty one after it. 3000 bytes go as 1300, 1300 and 400.
    const Case cases[] = {
        {__LINE__, 10, 1},
        {__LINE__, kFragmentSize - 1, 1},
        {__LINE__, kFragmentSize, 2},  // then an empty last fragment
        {__LINE__, 3000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Bytes message(c.size);
        // The pattern repeats after 256 bytes, and 1300 is no multiple of that, so fragments
        // joined in the wrong order would show: the second one starts with 140, the first with 0.
        for (std::size_t i = 0; i < c.size; ++i) message[i] = static_cast<std::uint8_t>(i * 7);
        auto packets = frame_client_message(12, 0xbeef, message);
        ASSERT_EQ(packets.size(), c.packets);
        // The server's reading: the same as the client's, past the two qport bytes.
        Reassembler r;
        Bytes out;
        Reassembler::Result result = Reassembler::Result::Pending;
        // Each packet is taken by copy because the qport is cut out of it. Once bytes 4 and 5 are
        // gone, a fragment header sits right after the sequence, where Reassembler expects it.
        for (auto p : packets) {
            EXPECT_EQ(p[4] | p[5] << 8, 0xbeef);
            p.erase(p.begin() + 4, p.begin() + 6);
            result = r.take(p.data(), p.size(), out, nullptr);
        }
        ASSERT_EQ(result, Reassembler::Result::Message);
        EXPECT_EQ(Bytes(out.begin() + 4, out.end()), message);
    }
}

TEST(ServerDecoding, UndoesTheServersCoding) {
    Bytes plain = server_message(77, 2, gamestate_body);
    Bytes coded = plain;
    // The server codes from byte 4 of its message, the client's byte 8.
    std::uint8_t seed = static_cast<std::uint8_t>(0x5a5a5a5a ^ 77);
    // The seed is the low byte of challenge ^ sequence: 0x5a ^ 0x4d = 0x17. Starting at index 8
    // leaves the sequence and the first four coded bytes plain, and the acknowledge of 2 is read
    // from those.
    xor_code(coded.data(), coded.size(), 8, seed, "say hi");
    // The acknowledge picks the command text that goes into the key. Any value other than 2 gets a
    // different text, so a misread acknowledge would leave the message garbled and fail the
    // comparison.
    decode_server_message(coded, 0x5a5a5a5a, [](std::int32_t ack) {
        return ack == 2 ? std::string("say hi") : std::string("wrong");
    });
    EXPECT_EQ(coded, plain);
}

// ---- text helpers

TEST(Tokenize, SplitsAsTheEngine) {
    struct Case {
        int line;
        std::string text;
        std::vector<std::string> words;
    };
    // A quote starts a new word even without a space before it, and an unclosed one runs to the
    // end of the text. Empty quotes give one empty word, while empty text gives none. The \n
    // inside quotes stays a backslash and an n.
    const Case cases[] = {
        {__LINE__, "cs 5 \"a b\"", {"cs", "5", "a b"}},
        {__LINE__, "  print   \"x\\n\"  ", {"print", "x\\n"}},
        {__LINE__, "chat \"unclosed", {"chat", "unclosed"}},
        {__LINE__, "a//comment", {"a"}},
        {__LINE__, "a /* c */ b", {"a", "b"}},
        {__LINE__, "ab\"cd\"", {"ab", "cd"}},
        {__LINE__, "", {}},
        {__LINE__, "\"\"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(tokenize(c.text), c.words);
    }
}

TEST(InfoStrings, ValueAndSet) {
    struct Case {
        int line;
        std::string info, key, value, after;
    };
    // Setting a key removes each pair that has it, whatever the letter case, and appends the new
    // pair at the end. So QPORT gives way to qport behind b, and two challenge pairs become one. A
    // missing leading backslash is put in.
    const Case cases[] = {
        {__LINE__, "\\name\\x\\rate\\25000", "qport", "7", "\\name\\x\\rate\\25000\\qport\\7"},
        {__LINE__, "\\name\\x\\QPORT\\1\\b\\2", "qport", "7", "\\name\\x\\b\\2\\qport\\7"},
        {__LINE__, "\\challenge\\1\\challenge\\2", "challenge", "3", "\\challenge\\3"},
        {__LINE__, "", "protocol", "84", "\\protocol\\84"},
        {__LINE__, "name\\x", "name", "y", "\\name\\y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string after = info_set(c.info, c.key, c.value);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(info_value(after, c.key), c.value);
    }
    // The first match wins. A key that is absent and a key without a value both give empty text,
    // so a caller can't tell them apart.
    EXPECT_EQ(info_value("\\a\\1\\A\\2", "a"), "1");
    EXPECT_EQ(info_value("\\a\\1", "b"), "");
    EXPECT_EQ(info_value("\\a", "a"), "");
}

TEST(Endpoints, LoopbackOnlyNumericOnly) {
    struct Case {
        int line;
        std::string text;
        bool ok;
        std::string host;
        int port;
    };
    // Without a port, 27960 is used, but a colon with nothing after it is an error. A bare ::1 is
    // read as a host, not split at its last colon; a port for it needs the brackets. Names are
    // refused, even localhost.
    const Case cases[] = {
        {__LINE__, "127.0.0.1:27960", true, "127.0.0.1", 27960},
        {__LINE__, "127.0.0.5", true, "127.0.0.5", 27960},
        {__LINE__, "[::1]:28000", true, "::1", 28000},
        {__LINE__, "::1", true, "::1", 27960},
        {__LINE__, "[::1]", true, "::1", 27960},
        {__LINE__, "10.0.0.1:27960", false, "", 0},
        {__LINE__, "localhost:27960", false, "", 0},
        {__LINE__, "127.0.0.1:0", false, "", 0},
        {__LINE__, "127.0.0.1:65536", false, "", 0},
        {__LINE__, "127.0.0.1:x", false, "", 0},
        {__LINE__, "127.0.0.1:", false, "", 0},
        {__LINE__, "[::1", false, "", 0},
        {__LINE__, "[::2]:1", false, "", 0},
        {__LINE__, "", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Endpoint e;
        std::string why;
        EXPECT_EQ(parse_endpoint(c.text, e, &why), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(e.host, c.host);
            EXPECT_EQ(e.port, c.port);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(ClientCalls, RefuseClearlyWhenNotConnected) {
    ClientOptions options;
    // The host is set directly, without parse_endpoint, so connect() has to make the loopback
    // check itself.
    options.server.host = "10.1.2.3";
    Client client(options);
    ConnectResult r = client.connect("\\name\\x");
    EXPECT_EQ(r.outcome, ConnectOutcome::Error);
    EXPECT_NE(r.text.find("loopback"), std::string::npos) << r.text;

    ClientOptions defaults;
    Client idle(defaults);
    EXPECT_FALSE(idle.send_command("say hi"));
    EXPECT_FALSE(idle.enter_game());
    EXPECT_FALSE(idle.disconnect());
    EXPECT_EQ(idle.state(), ClientState::Disconnected);
    // An index outside the table gives empty text, on either side of the range.
    EXPECT_EQ(idle.configstring(-1), "");
    EXPECT_EQ(idle.configstring(5000), "");
}

}  // namespace

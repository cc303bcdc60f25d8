// shalvek-sim --json as a tool reads it: standard output is nothing but JSON objects,
// one a line, each a step or a summary, whatever bytes the scenario and the plugin's
// console lines hold. A real JSON parser (Python's) reads it back where there is one,
// and a strict one of this test's own everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim_process.h"
#include "standin_host.h"

namespace {

// Reads every line as JSON and prints, per object, the fields a tool would use; a
// line that is no JSON object makes it fail.
const char kReader[] = R"(
import json, sys
for n, line in enumerate(sys.stdin, 1):
    o = json.loads(line)
    assert isinstance(o, dict), "line %d is no object" % n
    t = o["type"]
    if t == "step":
        kind = o["step"]
        out = [str(o["line"]), str(o["clock"]), kind]
        if kind == "expect":
            out += [o["expect"], "met" if o["met"] else "failed"]
        elif kind in ("connect", "userinfo", "disconnect", "command"):
            out += [str(o["client"]), o["result"], str(o["code"])]
            out += ["console=" + json.dumps(o["console"]), "put_back=%d" % len(o["put_back"])]
            if "refusal" in o:
                out.append("refusal=" + json.dumps(o["refusal"]))
            if "calls" in o:
                out.append("first_call=" + (o["calls"][0] if o["calls"] else "none"))
            if "words" in o:
                out.append("words=" + json.dumps(o["words"]))
            if "userinfo" in o:
                out.append("userinfo=" + json.dumps(o["userinfo"]))
        print(" ".join(out))
    else:
        print(t, " ".join("%s=%s" % (k, o[k]) for k in sorted(o) if k not in ("type", "file", "host")))
)";

// The same reading in this program, for where no Python is (a Windows test under
// wine): a strict JSON parser, and the reader above over what it parses, printing what
// Python prints, json.dumps' escapes included. On Linux both read the same output and
// must agree, so this one is held to the real parser there.
struct Json {
    // kind says which members below carry the value: truth for Bool, text for Number, both text
    // and chars for String, items for Array, fields for Object. A fresh Json is Null and uses none
    // of them.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool truth = false;
    std::string text;      // a number as written; a string as UTF-8
    // Kept beside text because dumps escapes by code point, while comparing and plain printing
    // want bytes.
    std::u32string chars;  // a string's characters
    std::vector<Json> items;
    // In the order written, with a repeated name kept as a second entry. A vector is enough for
    // the few fields of a line; the summary branch of read_json_lines sorts its own copy.
    std::vector<std::pair<std::string, Json>> fields;

    // A missing field throws instead of giving an empty value, so a step that lacks one fails the
    // read, as a KeyError fails the Python script. The reference lives as long as this object. Ask
    // has() first for fields that may be absent.
    const Json& operator[](const std::string& name) const {
        for (const auto& f : fields)
            if (f.first == name)
                return f.second;
        throw std::runtime_error("no field " + name);
    }
    bool has(const std::string& name) const {
        for (const auto& f : fields)
            if (f.first == name)
                return true;
        return false;
    }
};

// Recursive descent over one text, with at_ as the only cursor: each method starts where the last
// one stopped and leaves at_ just past what it took. An error leaves by exception through fail(),
// so no caller checks a result. The text is held by reference and must outlive the parser.
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : s_(text) {}

    // The one value the text holds, nothing but white space around it.
    Json document() {
        // value() stops right after the first complete value, so the end has to be checked here;
        // without that, an object followed by a stray x would be accepted.
        Json v = value();
        space();
        if (at_ != s_.size())
            fail("text after the value");
        return v;
    }

private:
    // The offset is where the cursor stands, which in string() is already past the offending byte.
    // Being noreturn, it lets callers go on without an else.
    [[noreturn]] void fail(const std::string& why) const {
        throw std::runtime_error(why + " at byte " + std::to_string(at_));
    }
    void space() {
        while (at_ < s_.size() && strchr(" \t\r\n", s_[at_]))
            ++at_;
    }
    // Skips white space first, and that stays skipped even when c is not there. Only a match moves
    // past the character itself.
    bool take(char c) {
        space();
        if (at_ < s_.size() && s_[at_] == c)
            return ++at_, true;
        return false;
    }
    // Matches exactly at the cursor, with no white space skipped; too short a rest compares
    // unequal and fails. What follows the word is left to the caller: in truex the x is then
    // refused as neither a comma nor a closing bracket.
    void word(const char* w) {
        if (s_.compare(at_, strlen(w), w) != 0)
            fail("bad value");
        at_ += strlen(w);
    }
    Json value() {
        space();
        Json v;
        if (at_ >= s_.size())
            fail("no value");
        const char c = s_[at_];
        if (c == '{') {
            v.kind = Json::Object;
            ++at_;
            // The empty object is settled before the loop, because the loop demands a name each
            // time round. That is also what refuses a trailing comma: after it, string() finds the
            // brace where a quote must stand.
            if (take('}'))
                return v;
            do {
                // string() does not skip white space itself, so it is done here, before the name.
                space();
                Json name = string();
                if (!take(':'))
                    fail("no ':'");
                // The name is already read and the colon taken, so value() starts at the field's
                // value. Nested objects and arrays recurse through here.
                v.fields.emplace_back(name.text, value());
            } while (take(','));
            if (!take('}'))
                fail("no '}'");
        } else if (c == '[') {
            v.kind = Json::Array;
            ++at_;
            // Same shape as the object: an empty array returns at once, and after a trailing comma
            // value() meets the bracket and fails as a bad number.
            if (take(']'))
                return v;
            do
                v.items.push_back(value());
            while (take(','));
            if (!take(']'))
                fail("no ']'");
        } else if (c == '"') {
            v = string();
        } else if (c == 't' || c == 'f') {
            v.kind = Json::Bool;
            v.truth = c == 't';
            word(v.truth ? "true" : "false");
        } else if (c == 'n') {
            word("null");
        } else {
            // Anything that starts no other value ends up here as well; with no digit to take it
            // is refused as a bad number.
            v.kind = Json::Number;
            const size_t start = at_;
            if (s_[at_] == '-')
                ++at_;
            // Marks the first digit after an optional minus, so that a lone minus (no digits) and
            // a leading zero can both be told: 01 has two digits starting with 0 and is refused, 0
            // alone is fine.
            const size_t digits = at_;
            while (at_ < s_.size() && isdigit(static_cast<unsigned char>(s_[at_])))
                ++at_;
            if (at_ == digits || (s_[digits] == '0' && at_ - digits > 1))
                fail("bad number");
            // Kept as text, not converted, so a clock such as 4294967295 prints back digit for
            // digit. A fraction or exponent is not consumed, and its first character then fails in
            // the caller.
            v.text = s_.substr(start, at_ - start);  // the simulator writes whole numbers
        }
        return v;
    }
    unsigned hex4() {
        // Subtracting is sound because at_ never passes the size. The check covers all four reads
        // below.
        if (s_.size() - at_ < 4)
            fail("short \\u escape");
        unsigned u = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            if (!isxdigit(static_cast<unsigned char>(h)))
                fail("bad \\u escape");
            // Setting bit 0x20 makes a letter lower case, so E and e both give 14. Each digit
            // shifts the earlier ones up by four bits: 00e9 ends as 0xe9.
            u = u * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                                     : (h | 0x20) - 'a' + 10);
        }
        return u;
    }
    // A string of UTF-8 text, its escapes decoded.
    Json string() {
        Json v;
        v.kind = Json::String;
        // The size is tested before the byte is read and the cursor moved.
        if (at_ >= s_.size() || s_[at_++] != '"')
            fail("no string");
        for (;;) {
            if (at_ >= s_.size())
                fail("unterminated string");
            unsigned char c = static_cast<unsigned char>(s_[at_++]);
            char32_t cp = c;
            if (c == '"')
                break;
            // JSON wants control characters escaped. A raw one would mean the simulator copied a
            // byte from a name or console line straight into its output.
            if (c < 0x20)
                fail("raw control byte in a string");
            if (c == '\\') {
                if (at_ >= s_.size())
                    fail("unterminated string");
                const char e = s_[at_++];
                // strchr also finds the terminator when e is a zero byte, hence the test of e
                // itself beside simple below. The letter u is not in this list and has its own
                // branch.
                const char* simple = strchr("\"\\/bfnrt", e);
                if (e == 'u') {
                    cp = hex4();
                    if (cp >= 0xd800 && cp < 0xdc00) {
                        word("\\u");
                        const unsigned low = hex4();
                        if (low < 0xdc00 || low >= 0xe000)
                            fail("lone surrogate");
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
                    }
                } else if (e && simple) {
                    cp = static_cast<unsigned char>("\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"]);
                } else {
                    fail("bad escape");
                }
            } else if (c >= 0x80) {
                // The lead byte tells how many bytes follow. A continuation byte (0x80 to 0xbf)
                // cannot lead and gives -1, which is refused before the cast to an unsigned size.
                const int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
                if (more < 0 || s_.size() - at_ < static_cast<size_t>(more))
                    fail("bad UTF-8");
                // Keeps the payload bits of the lead byte: five, four or three of them for one,
                // two or three more bytes. For c3 a9 this leaves 3, and the loop makes 3 << 6 |
                // 0x29, which is 0xe9.
                cp = c & (0x3f >> more);
                for (int i = 0; i < more; ++i) {
                    const unsigned char k = static_cast<unsigned char>(s_[at_++]);
                    // This is what catches a bare Latin-1 byte: e9 announces two more bytes, and
                    // the closing quote after it is no continuation.
                    if ((k & 0xc0) != 0x80)
                        fail("bad UTF-8");
                    cp = cp << 6 | (k & 0x3f);
                }
            }
            v.chars += cp;
        }
        // Encodes the decoded characters anew, so text is the same whether the simulator wrote a
        // character raw or escaped: 0xe9 becomes c3 a9 either way. The branches go by how many
        // bytes the character needs.
        for (char32_t cp : v.chars) {
            if (cp < 0x80) {
                v.text += static_cast<char>(cp);
            } else if (cp < 0x800) {
                v.text += static_cast<char>(0xc0 | cp >> 6);
                v.text += static_cast<char>(0x80 | (cp & 0x3f));
            } else if (cp < 0x10000) {
                v.text += static_cast<char>(0xe0 | cp >> 12);
                v.text += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
                v.text += static_cast<char>(0x80 | (cp & 0x3f));
            } else {
                v.text += static_cast<char>(0xf0 | cp >> 18);
                v.text += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
                v.text += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
                v.text += static_cast<char>(0x80 | (cp & 0x3f));
            }
        }
        return v;
    }

    // A reference, not a copy: read_json_lines keeps each line in a named variable while its
    // parser runs.
    const std::string& s_;
    // Index of the next unread byte, at most s_.size().
    size_t at_ = 0;
};

// json.dumps of a string or a list of strings: ASCII only, as Python escapes.
std::string dumps(const Json& v) {
    // Elements are joined with a comma and a space, json.dumps' default separator, and an empty
    // list gives [].
    if (v.kind == Json::Array) {
        std::string out = "[";
        for (size_t i = 0; i < v.items.size(); ++i)
            out += (i ? ", " : "") + dumps(v.items[i]);
        return out + "]";
    }
    // A field of another type, such as a number for console, throws and so fails the whole read in
    // read_json_lines.
    if (v.kind != Json::String)
        throw std::runtime_error("dumps of no string");
    std::string out = "\"";
    auto u = [&out](unsigned n) {
        char hex[16];
        snprintf(hex, sizeof hex, "\\u%04x", n);
        out += hex;
    };
    for (char32_t cp : v.chars) {
        const char* named = cp == '"' ? "\\\"" : cp == '\\' ? "\\\\" : cp == '\n' ? "\\n"
                          : cp == '\r' ? "\\r" : cp == '\t' ? "\\t" : cp == '\b' ? "\\b"
                          : cp == '\f' ? "\\f" : nullptr;
        if (named)
            out += named;
        else if (cp >= 0x20 && cp < 0x7f)
            out += static_cast<char>(cp);
        else if (cp < 0x10000)
            u(cp);
        else
            u(0xd800 + ((cp - 0x10000) >> 10)), u(0xdc00 + ((cp - 0x10000) & 0x3ff));
    }
    return out + "\"";
}

// str() of a field as Python prints it.
std::string str(const Json& v) {
    // Python capitalizes its booleans; numbers and strings print as their text, without quotes.
    return v.kind == Json::Bool ? (v.truth ? "True" : "False") : v.text;
}

// kReader's output for text, or false with *error saying why, as Python would fail.
bool read_json_lines(const std::string& text, std::string* printed, std::string* error) {
    // Declared outside the try so that the handler can name the line that failed.
    int n = 0;
    try {
        size_t start = 0;
        // A line end at the very end of the text starts no further line, but an empty line in
        // between is parsed and fails with no value. A last line without a line end is read too:
        // start then passes the size and the loop stops.
        for (size_t end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            ++n;
            const std::string line = text.substr(start, end - start);
            const Json o = JsonParser(line).document();
            if (o.kind != Json::Object)
                throw std::runtime_error("no object");
            const std::string t = o["type"].text;
            std::string out;
            if (t == "step") {
                const std::string kind = o["step"].text;
                // From here on the order, spacing and labels must follow kReader exactly, because
                // read_back compares the two outputs as whole strings. Change both together.
                out = str(o["line"]) + " " + str(o["clock"]) + " " + kind;
                if (kind == "expect") {
                    out += " " + o["expect"].text + (o["met"].truth ? " met" : " failed");
                } else if (kind == "connect" || kind == "userinfo" || kind == "disconnect" ||
                           kind == "command") {
                    out += " " + str(o["client"]) + " " + o["result"].text + " " + str(o["code"]);
                    out += " console=" + dumps(o["console"]) +
                           " put_back=" + std::to_string(o["put_back"].items.size());
                    // These fields are printed only if present, like the Python reader's tests
                    // with in. All others are required and throw when absent.
                    if (o.has("refusal"))
                        out += " refusal=" + dumps(o["refusal"]);
                    if (o.has("calls"))
                        out += " first_call=" +
                               (o["calls"].items.empty() ? "none" : o["calls"].items[0].text);
                    if (o.has("words"))
                        out += " words=" + dumps(o["words"]);
                    if (o.has("userinfo"))
                        out += " userinfo=" + dumps(o["userinfo"]);
                }
            } else {
                // The Python reader walks the names with sorted(). Only names are compared, as
                // Json has no ordering of its own.
                std::vector<std::pair<std::string, Json>> sorted = o.fields;
                std::sort(sorted.begin(), sorted.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
                // The blank stays even if no field follows, because Python's print puts one
                // between its two arguments though the second is empty.
                out = t + " ";
                bool first = true;
                for (const auto& f : sorted) {
                    // The file is a path in a temporary directory and the host depends on the
                    // plugin under test, so neither could stand in a fixed expectation.
                    // SummaryNamesTheHostThePluginSpeaks looks at the host separately.
                    if (f.first == "type" || f.first == "file" || f.first == "host")
                        continue;
                    out += (first ? "" : " ") + f.first + "=" + str(f.second);
                    first = false;
                }
            }
            *printed += out + "\n";
        }
    } catch (const std::exception& e) {
        *error = "line " + std::to_string(n) + ": " + e.what();
        // Lines read before the bad one stay in *printed, which is only ever appended to.
        return false;
    }
    return true;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    // A rest without a line end is marked, so that it cannot equal an expected entry: "a\nb" gives
    // "a" and "b (no line end)". Text that ends in a line end leaves no rest.
    if (start < text.size())
        out.push_back(text.substr(start) + " (no line end)");
    return out;
}

// What the readers print of the simulator's output, one entry a line; empty, with a
// failure, when a reader does not take it.
std::vector<std::string> read_back(const TempDir& dir, const std::string& json) {
    // EXPECT, not ASSERT, as gtest's fatal checks need a function that returns void. After a
    // failure the caller still gets the lines read up to there.
    std::string printed, error;
    EXPECT_TRUE(read_json_lines(json, &printed, &error)) << error << "\nthe output read:\n" << json;
#ifndef _WIN32
    // A Windows test under wine cannot start the build machine's Python.
    ProcessResult python = run_program(dir, "python3", {"-c", kReader}, json);
    EXPECT_EQ(python.status, 0) << python.err << "\nthe output read:\n" << json;
    // Holds the C++ reader to Python's output byte for byte; where only the C++ reader runs, its
    // verdict rests on this comparison.
    EXPECT_EQ(python.out, printed) << "this test's reader reads otherwise than Python's";
#else
    (void)dir;
#endif
    return lines(printed);
}

// Runs one scenario through connects, commands, a user-info change and the clock with --json and
// --trace, then compares every output line after both readers have taken it.
TEST(SimJson, IsOneObjectALineThatAJsonReaderTakes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A name with a control byte and a Latin-1 byte, a callvote argument with a
    // carriage return, a failed expectation, which goes to standard error only, and a
    // clock that wraps.
    const std::string scn = dir.write(
        "j.scn",
        "set sk_maxcon 3\n"
        "time 100\n"
        "connect 5 \\name\\a\x01\xe9\"b\\cl_guid\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\\ip\\192.0.2.1:27960\n"
        "expect pass\n"
        "command 5 callvote map \"oasis\\rquit\"\n"
        "expect console \"oasis\\\\rquit\"\n"
        "userinfo 5 \\name\\a\\cl_guid\\00000000000000000000000000000000\\ip\\192.0.2.1:27960\n"
        "expect silent\n"
        "expect pass\n"
        "connect 6 \\name\\b\n"
        "disconnect 5\n"
        "time 4294967295\n"
        "wait 2\n");
    ProcessResult sim = run_sim(dir, {"--json", "--trace", scn});
    // One failed expectation is enough for status 1, though the steps after it still run and
    // appear below.
    EXPECT_EQ(sim.status, 1);
    EXPECT_EQ(sim.err, scn + ":9: expected pass, saw dropped\n");

    const std::vector<std::string> expected = {
        "1 0 set",
        "2 100 time",
        "3 100 connect 5 passed 0 console=[] put_back=0 first_call=get_userinfo 5 1024 "
        "userinfo=\"\\\\name\\\\a\\u0001\\u00e9\\\"b\\\\cl_guid\\\\8D3F61C2B07E4A95D1C6E23F0A7B9C48\\\\ip\\\\192.0.2.1:27960\"",
        "4 100 expect pass met",
        "5 100 command 5 dropped 2 console=[\"shalvek: Client 5 attempted to exploit callvote bug "
        "with command:\", \"oasis\\\\rquit\"] put_back=0 first_call=argv 0 12 words=[\"callvote\", \"map\", \"oasis\\rquit\"]",
        "6 100 expect console met",
        "7 100 userinfo 5 dropped 2 console=[] put_back=1 first_call=getint sk_userinfo "
        "userinfo=\"\\\\name\\\\a\\\\cl_guid\\\\00000000000000000000000000000000\\\\ip\\\\192.0.2.1:27960\"",
        "8 100 expect silent met",
        "9 100 expect pass failed",
        "10 100 connect 6 refused 2 console=[\"shalvek: removed client 6, invalid ip, possible "
        "flood\"] put_back=0 refusal=\"You are connecting from an invalid IP address\" first_call=get_userinfo 6 1024 "
        "userinfo=\"\\\\name\\\\b\"",
        "11 100 disconnect 5 passed 0 console=[] put_back=0 first_call=none",
        // The engine's clock wraps at 2^32.
        "12 4294967295 time",
        "13 1 wait",
        "summary dropped=2 failed=1 faults=0 met=3 refused=1 steps=13 verdict=FAILED",
    };
    EXPECT_EQ(read_back(dir, sim.out), expected);
}

TEST(SimJson, SeveralFilesEachSummedUpThenATotal) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string a = dir.write("a.scn", "command 1 ws 5\nexpect pass\n");
    const std::string b = dir.write("b.scn", "command 1 ws 5000\nexpect drop\n");
    // --quiet leaves only the summaries, still as JSON.
    ProcessResult sim = run_sim(dir, {"--json", "--quiet", a, b});
    // The dropped command in the second file is what its expectation asks for, so both files hold
    // and the status is 0.
    EXPECT_EQ(sim.status, 0) << sim.err;
    const std::vector<std::string> expected = {
        "summary dropped=0 failed=0 faults=0 met=1 refused=0 steps=2 verdict=ok",
        "summary dropped=1 failed=0 faults=0 met=1 refused=0 steps=2 verdict=ok",
        "total failed=0 ok=2 scenarios=2",
    };
    EXPECT_EQ(read_back(dir, sim.out), expected);
}

// The reader of this test's own refuses what Python's json would: were it lenient, the
// Windows run could pass output that no tool reads.
TEST(SimJson, OwnReaderRefusesWhatIsNoJsonObjectLine) {
    // Each row trips a different check, in order: a missing brace, an array instead of an object,
    // text after the value, a leading zero, a raw control byte, an unknown escape, half a
    // surrogate pair, a bare Latin-1 byte, a misspelled true, a step without its clock, and an
    // empty second line.
    const struct {
        int line;
        std::string text;
    } rows[] = {
        {__LINE__, "{\"type\":\"total\"\n"},
        {__LINE__, "[1]\n"},
        {__LINE__, "{\"type\":\"total\"} x\n"},
        {__LINE__, "{\"type\":\"total\",\"a\":01}\n"},
        {__LINE__, "{\"type\":\"total\",\"a\":\"\x01\"}\n"},
        {__LINE__, "{\"type\":\"total\",\"a\":\"\\x\"}\n"},
        {__LINE__, "{\"type\":\"total\",\"a\":\"\\ud800\"}\n"},
        {__LINE__, "{\"type\":\"total\",\"a\":\"\xe9\"}\n"},
        {__LINE__, "{\"type\":\"total\",\"a\":tru}\n"},
        // A step without the fields a tool reads.
        {__LINE__, "{\"type\":\"step\",\"step\":\"time\",\"line\":2}\n"},
        {__LINE__, "{\"type\":\"total\"}\n\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << row.line);
        // Fresh for every row, since read_json_lines appends to printed.
        std::string printed, error;
        EXPECT_FALSE(read_json_lines(row.text, &printed, &error)) << printed;
    }
}

// The host the plugin speaks, as its record tells, in every summary.
TEST(SimJson, SummaryNamesTheHostThePluginSpeaks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string a = dir.write("a.scn", "command 1 ws 5\nexpect pass\n");
    ProcessResult sim = run_sim(dir, {"--json", "--quiet", a});
    EXPECT_EQ(sim.status, 0) << sim.err;
    // The wanted host is derived from the plugin's path: the one in SHALVEK_PLUGIN if that is set,
    // otherwise the default one.
    const char* plugin = getenv("SHALVEK_PLUGIN");
    const bool qmm2 = plugin ? strstr(plugin, "qmm2") != nullptr
                             : standin::Host::default_plugin_path().find("qmm2") != std::string::npos;
    const std::string want = qmm2 ? "\"host\":\"QMM2\"" : "\"host\":\"QMM 1.x\"";
    // Searches the raw output, because the readers leave the host out of what they print. The
    // match therefore depends on there being no blank after the colon.
    EXPECT_NE(sim.out.find(want), std::string::npos) << sim.out;
}

}  // namespace

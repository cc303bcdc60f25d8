// Fuzzes the info-string unit on its own: the input's bytes, split at its first two NUL
// bytes, are a string, a key and a value (no second NUL: a null value). Each run looks
// the key up (alone, and with the guards' three keys in one walk), counts it, removes it
// and sets it to the value, every text in a heap block of exactly its size (the edited
// string in a 1024-byte block, or a larger one when it is longer), so that the
// sanitizers see any read or write outside a buffer.
//
// Beside the bounds, each result is held to a plain model of the format written here
// with std::string: where the format fixes the outcome (strings within the functions'
// limits), result and messages must equal the model's; beyond them, a lookup still gives
// an empty text or one of the string's values, and a removal never grows the string.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "info.h"

namespace {

const char kOversize[] = "[guid] ERROR: Info_ValueForKey: oversize infostring\n";
const char kNoBackslash[] = "Can't use keys or values with a \\\n";
const char kNoSemicolon[] = "Can't use keys or values with a semicolon\n";
const char kNoQuote[] = "Can't use keys or values with a \"\n";
const char kTooLong[] = "Info string length exceeded\n";

const size_t kEditLimit = MAX_INFO_STRING - 1;  // characters of an edited string
const size_t kLookupLimit = MAX_INFO_VALUE - 1;  // characters a lookup takes silently

std::vector<std::string> g_printed;
void capture(const char* text) { g_printed.push_back(text); }

[[noreturn]] void fault(const char* what, const std::string& detail) {
    fprintf(stderr, "info_strings: %s\n%s\n", what, detail.c_str());
    abort();
}
#define CHECK(cond, detail)                  \
    do {                                     \
        if (!(cond))                         \
            fault("check failed: " #cond, detail); \
    } while (0)

// A text in a heap block of exactly size bytes (at least its length and a NUL).
std::unique_ptr<char[]> block(const std::string& text, size_t size) {
    std::unique_ptr<char[]> p(new char[size]);
    memset(p.get(), 0, size);
    memcpy(p.get(), text.data(), text.size());
    return p;
}

std::string show(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts)
        out += "  [" + t + "]\n";
    return out.empty() ? "  (none)\n" : out;
}

// --- the model -------------------------------------------------------------------------

bool same_key(const std::string& a, const char* b) {
    const size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

struct Pair {
    size_t start;  // where a removal cuts from: the leading backslash, or 0
    std::string key;
    std::string value;
    size_t end;  // the backslash after the value, or the string's end
};

// The pairs in reading order; a final key without a backslash after it forms none.
std::vector<Pair> pairs_of(const std::string& s) {
    std::vector<Pair> pairs;
    size_t start = 0;
    size_t p = (!s.empty() && s[0] == '\\') ? 1 : 0;
    for (;;) {
        const size_t k = s.find('\\', p);
        if (k == std::string::npos)
            break;
        size_t v = s.find('\\', k + 1);
        if (v == std::string::npos)
            v = s.size();
        pairs.push_back({start, s.substr(p, k - p), s.substr(k + 1, v - k - 1), v});
        if (v == s.size())
            break;
        start = v;
        p = v + 1;
    }
    return pairs;
}

const Pair* first_match(const std::vector<Pair>& pairs, const char* key) {
    for (const Pair& pair : pairs) {
        if (same_key(pair.key, key))
            return &pair;
    }
    return nullptr;
}

std::string model_lookup(const std::string& s, const char* key) {
    std::vector<Pair> pairs = pairs_of(s);
    const Pair* pair = first_match(pairs, key);
    return pair ? pair->value : std::string();
}

std::string model_remove(std::string s, const char* key) {
    if (strchr(key, '\\'))
        return s;
    std::vector<Pair> pairs = pairs_of(s);
    if (const Pair* pair = first_match(pairs, key))
        s.erase(pair->start, pair->end - pair->start);
    return s;
}

bool holds(const char* key, const char* value, char c) {
    return strchr(key, c) || (value && strchr(value, c));
}

std::string model_set(std::string s, const char* key, const char* value,
                      std::vector<std::string>* printed) {
    if (s.size() > kEditLimit)
        printed->push_back(kOversize);
    if (holds(key, value, '\\')) {
        printed->push_back(kNoBackslash);
        return s;
    }
    if (holds(key, value, ';')) {
        printed->push_back(kNoSemicolon);
        return s;
    }
    if (holds(key, value, '"')) {
        printed->push_back(kNoQuote);
        return s;
    }
    if (s.size() > kEditLimit)
        printed->push_back(kOversize);  // the removal's own
    s = model_remove(s, key);
    if (!value || !*value)
        return s;
    std::string pair = std::string("\\") + key + "\\" + value;
    if (pair.size() > kEditLimit)
        pair.resize(kEditLimit);
    if (s.size() + pair.size() > kEditLimit) {
        printed->push_back(kTooLong);
        return s;
    }
    return s + pair;
}

int model_valid_guid(const std::string& s) {
    if (s.size() != 32)
        return 0;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return 0;
    }
    return 1;
}

// --- the checks ------------------------------------------------------------------------

int model_count(const std::vector<Pair>& pairs, const char* key) {
    int n = 0;
    for (const Pair& pair : pairs)
        n += same_key(pair.key, key);
    return n;
}

// The several-keys walk gives, for each key, what a lookup and a count give, found in
// place in s; and tells whether s ends with a pair's value.
void check_find_keys(const std::string& s, const char* sb, const char* key,
                     const std::vector<Pair>& pairs) {
    const char* const keys[INFO_FIND_MAX] = {key, "name", "ip", "cl_guid"};
    info_found_t found[INFO_FIND_MAX];
    const bool within = s.size() <= kLookupLimit;
    g_printed.clear();
    const int ends_in_value = Info_FindKeys(sb, keys, INFO_FIND_MAX, found);
    CHECK(ends_in_value == (!pairs.empty() && pairs.back().end == s.size()),
          "several-keys walk: ends in a value? said " + std::to_string(ends_in_value));
    for (int i = 0; i < INFO_FIND_MAX; ++i) {
        const info_found_t& f = found[i];
        const std::string what = "several-keys walk, key [" + std::string(keys[i]) + "]";
        CHECK(f.value && (f.length == 0 || (f.value > sb && f.value + f.length <= sb + s.size())),
              what + ": a value outside the string");
        const std::string value(f.value, f.length);
        CHECK(!within || value == model_lookup(s, keys[i]), what + " gave [" + value + "]");
        CHECK(f.count == model_count(pairs, keys[i]),
              what + " counted " + std::to_string(f.count));
    }
    const std::vector<std::string> oversize(within ? 0 : INFO_FIND_MAX, kOversize);
    CHECK(g_printed == oversize, "several-keys walk printed:\n" + show(g_printed));
}

void check_lookup(const std::string& s, const char* key) {
    auto sb = block(s, s.size() + 1);
    auto kb = block(key, strlen(key) + 1);
    const bool within = s.size() <= kLookupLimit;
    const std::string expected = model_lookup(s, key);

    g_printed.clear();
    const char* found = Info_ValueForKey(sb.get(), kb.get());
    CHECK(found != nullptr, "lookup of [" + std::string(key) + "]");
    const std::string first = found;
    CHECK(!within || first == expected,
          "lookup of [" + std::string(key) + "] gave [" + first + "], expected [" + expected + "]");
    // Every value follows the backslash that ends its key, whether cut or whole.
    CHECK(first.empty() || s.find("\\" + first) != std::string::npos,
          "lookup gave [" + first + "], which is no value of the string");
    const std::vector<std::string> oversize =
        within ? std::vector<std::string>{} : std::vector<std::string>{kOversize};
    CHECK(g_printed == oversize, "lookup printed:\n" + show(g_printed));

    // A result survives the next lookup, and a lookup with a null argument uses no
    // buffer: had one flipped the selector, the lookup after it would overwrite the
    // result before. One null lookup sits between each two real ones.
    std::vector<Pair> pairs = pairs_of(s);
    const char* keys[2] = {kb.get(), kb.get()};
    std::unique_ptr<char[]> other;
    if (!pairs.empty()) {
        other = block(pairs.back().key, pairs.back().key.size() + 1);
        keys[0] = other.get();
    }
    const char* before = found;
    std::string before_text = first;
    for (int i = 0; i < 2; ++i) {
        g_printed.clear();
        const char* null_result =
            i == 0 ? Info_ValueForKey(nullptr, kb.get()) : Info_ValueForKey(sb.get(), nullptr);
        CHECK(null_result && *null_result == '\0', "a lookup with a null argument");
        CHECK(g_printed.empty(), "a null lookup printed:\n" + show(g_printed));
        const char* next = Info_ValueForKey(sb.get(), keys[i]);
        CHECK(!within || next == model_lookup(s, keys[i]),
              "lookup of [" + std::string(keys[i]) + "] gave [" + next + "]");
        CHECK(before_text == before, "a result changed to [" + std::string(before) +
                                         "] after one more lookup; it was [" + before_text + "]");
        before = next;
        before_text = next;
    }

    check_find_keys(s, sb.get(), kb.get(), pairs);

    CHECK(Info_CountKey(sb.get(), kb.get()) == model_count(pairs, key),
          "pair count of [" + std::string(key) + "]");
    CHECK(Info_Validate(sb.get()) == (s.find_first_of("\";") == std::string::npos),
          "validate");
    CHECK(Valid_Guid(sb.get()) == model_valid_guid(s), "guid check of [" + s + "]");
}

void check_remove(const std::string& s, const char* key) {
    // A block of exactly the string's size: a removal has no room to grow into.
    const size_t size = s.size() + 1;
    auto sb = block(s, size);
    auto kb = block(key, strlen(key) + 1);
    g_printed.clear();
    Info_RemoveKey(sb.get(), kb.get());
    const size_t n = strnlen(sb.get(), size);
    CHECK(n < size, "removal left no terminator in the string's block");
    CHECK(n <= s.size(), "removal grew the string");
    const std::string after(sb.get(), n);
    if (s.size() <= kEditLimit) {
        const std::string expected = model_remove(s, key);
        CHECK(after == expected, "removal of [" + std::string(key) + "] from [" + s +
                                     "] left [" + after + "], expected [" + expected + "]");
        CHECK(g_printed.empty(), "removal printed:\n" + show(g_printed));
    } else {
        CHECK(g_printed == std::vector<std::string>{kOversize},
              "removal from an oversize string printed:\n" + show(g_printed));
    }
}

void check_set(const std::string& s, const char* key, const char* value) {
    const size_t size = std::max<size_t>(s.size() + 1, MAX_INFO_STRING);
    auto sb = block(s, size);
    auto kb = block(key, strlen(key) + 1);
    std::unique_ptr<char[]> vb;
    if (value)
        vb = block(value, strlen(value) + 1);
    g_printed.clear();
    Info_SetValueForKey(sb.get(), kb.get(), vb.get());
    const size_t n = strnlen(sb.get(), size);
    CHECK(n < size, "set left no terminator in the string's block");
    const std::string after(sb.get(), n);
    const std::string what = "set of [" + std::string(key) + "] to " +
                             (value ? "[" + std::string(value) + "]" : "null") + " in [" + s + "]";
    CHECK(n <= kEditLimit || n <= s.size(), what + " left " + std::to_string(n) + " characters");
    if (s.size() <= kEditLimit) {
        std::vector<std::string> printed;
        const std::string expected = model_set(s, key, value, &printed);
        CHECK(after == expected, what + " left [" + after + "], expected [" + expected + "]");
        CHECK(g_printed == printed,
              what + " printed:\n" + show(g_printed) + "expected:\n" + show(printed));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Info_SetPrint(capture);
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* end = bytes + size;
    const char* nul1 = static_cast<const char*>(memchr(bytes, 0, size));
    const std::string s(bytes, nul1 ? nul1 : end);
    std::string key;
    std::string value;
    bool has_value = false;
    if (nul1) {
        const char* k = nul1 + 1;
        const char* nul2 = static_cast<const char*>(memchr(k, 0, end - k));
        key.assign(k, nul2 ? nul2 : end);
        if (nul2) {
            has_value = true;
            const char* v = nul2 + 1;
            value.assign(v, strnlen(v, end - v));
        }
    }
    check_lookup(s, key.c_str());
    check_remove(s, key.c_str());
    check_set(s, key.c_str(), has_value ? value.c_str() : nullptr);
    return 0;
}

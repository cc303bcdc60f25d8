#include "info.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

namespace {

const char kOversize[] = "[guid] ERROR: Info_ValueForKey: oversize infostring\n";
const char kNoBackslash[] = "Can't use keys or values with a \\\n";
const char kNoSemicolon[] = "Can't use keys or values with a semicolon\n";
const char kNoQuote[] = "Can't use keys or values with a \"\n";
const char kTooLong[] = "Info string length exceeded\n";

const char kEmpty[] = "";

info_print_t info_print = nullptr;

char value[2][MAX_INFO_VALUE];
int valueindex = 0;

void print(const char* text) {
    if (info_print)
        info_print(text);
}

// One pair as it stands in the string, never copied: keys are compared in place, so a
// key of any length is compared whole and no working buffer can overflow.
struct Pair {
    const char* start;  // the pair's leading backslash, or its key for an unprefixed first pair
    const char* key;
    size_t keylen;
    const char* val;
    size_t vallen;
    const char* end;  // the backslash after the value, or the terminating NUL
};

// The length of s. Longer than limit - 1 characters, s is oversize: the message is
// printed and the length is still the true one, since the walks go on to the end.
size_t measure(const char* s, size_t limit) {
    const size_t n = strnlen(s, limit);
    if (n < limit)
        return n;
    print(kOversize);
    return n + strlen(s + n);
}

// Reads the pair at p (p is where a key begins) of a string whose terminator is at end.
// False when the string ends inside the key: such a key forms no pair. It runs for every
// pair of every walk: with the end known, each piece is found with one memchr, the
// cheapest scan the C library has for one byte.
inline bool read_pair(const char* start, const char* p, const char* end, Pair* pair) {
    const char* keyend = static_cast<const char*>(memchr(p, '\\', static_cast<size_t>(end - p)));
    if (!keyend)
        return false;
    pair->start = start;
    pair->key = p;
    pair->keylen = static_cast<size_t>(keyend - p);
    pair->val = keyend + 1;
    const char* valend =
        static_cast<const char*>(memchr(pair->val, '\\', static_cast<size_t>(end - pair->val)));
    pair->end = valend ? valend : end;
    pair->vallen = static_cast<size_t>(pair->end - pair->val);
    return true;
}

bool key_matches(const Pair& pair, const char* key, size_t keylen) {
    return pair.keylen == keylen && strncasecmp(pair.key, key, keylen) == 0;
}

// Walks s, which ends at end, pair by pair and returns the first pair whose key matches.
bool find_pair(const char* s, const char* end, const char* key, Pair* pair) {
    const size_t keylen = strlen(key);
    const char* start = s;
    const char* p = (*s == '\\') ? s + 1 : s;
    while (read_pair(start, p, end, pair)) {
        if (key_matches(*pair, key, keylen))
            return true;
        if (pair->end == end)
            return false;
        start = pair->end;
        p = pair->end + 1;
    }
    return false;
}

bool holds_any(const char* key, const char* val, int c) {
    return strchr(key, c) || (val && strchr(val, c));
}

// Takes key's first pair out of s, whose terminator is at end; returns the new end.
char* remove_pair(char* s, char* end, const char* key) {
    Pair pair;
    if (!find_pair(s, end, key, &pair))
        return end;
    // The rest, from the value's end (a backslash or the NUL), moves down over the pair,
    // so the following pair keeps its leading backslash.
    char* to = s + (pair.start - s);
    const size_t rest = static_cast<size_t>(end - pair.end);
    memmove(to, pair.end, rest + 1);
    return to + rest;
}

}  // namespace

void Info_SetPrint(info_print_t print_fn) {
    info_print = print_fn;
}

const char* Info_ValueForKey(const char* s, const char* key) {
    if (!s || !key)
        return kEmpty;
    const char* end = s + measure(s, MAX_INFO_VALUE);
    valueindex ^= 1;
    char* out = value[valueindex];

    // Only the matching value is copied: the buffer's content after a miss is nobody's
    // business, since a miss returns the constant empty text.
    Pair pair;
    if (!find_pair(s, end, key, &pair))
        return kEmpty;
    // A value longer than the buffer only occurs in an oversize string; it is cut.
    const size_t n = pair.vallen < MAX_INFO_VALUE - 1 ? pair.vallen : MAX_INFO_VALUE - 1;
    memcpy(out, pair.val, n);
    out[n] = '\0';
    return out;
}

void Info_RemoveKey(char* s, const char* key) {
    const size_t len = measure(s, MAX_INFO_STRING);
    if (strchr(key, '\\'))
        return;
    remove_pair(s, s + len, key);
}

void Info_SetValueForKey(char* s, const char* key, const char* value) {
    size_t len = measure(s, MAX_INFO_STRING);
    if (holds_any(key, value, '\\')) {
        print(kNoBackslash);
        return;
    }
    if (holds_any(key, value, ';')) {
        print(kNoSemicolon);
        return;
    }
    if (holds_any(key, value, '"')) {
        print(kNoQuote);
        return;
    }
    // The removal, as Info_RemoveKey makes it (its oversize message included), on the
    // length already known; the key holds no backslash, or the call had ended above.
    if (len >= MAX_INFO_STRING)
        print(kOversize);
    len = static_cast<size_t>(remove_pair(s, s + len, key) - s);
    if (!value || !*value)
        return;

    // The new pair "\key\value", cut to what an info string can hold.
    char pair[MAX_INFO_STRING];
    const size_t cap = MAX_INFO_STRING - 1;
    size_t n = 0;
    const char* parts[2] = {key, value};
    for (const char* part : parts) {
        if (n < cap)
            pair[n++] = '\\';
        const size_t len = strnlen(part, cap - n);
        memcpy(pair + n, part, len);
        n += len;
    }
    pair[n] = '\0';

    if (len + n > cap) {
        print(kTooLong);
        return;
    }
    memcpy(s + len, pair, n + 1);
}

int Info_CountKey(const char* s, const char* key) {
    const size_t keylen = strlen(key);
    const char* end = s + strlen(s);
    int count = 0;
    Pair pair;
    const char* p = (*s == '\\') ? s + 1 : s;
    while (read_pair(p, p, end, &pair)) {
        if (key_matches(pair, key, keylen))
            ++count;
        if (pair.end == end)
            break;
        p = pair.end + 1;
    }
    return count;
}

int Info_FindKeys(const char* s, const char* const keys[], int n, info_found_t found[]) {
    info_key_t sized[INFO_FIND_MAX];
    const int kept = n < INFO_FIND_MAX ? n : INFO_FIND_MAX;
    for (int j = 0; j < kept; ++j)
        sized[j] = {keys[j], strlen(keys[j])};
    // Keys past the most that are looked up are still reported as not found.
    for (int j = kept; j < n; ++j)
        found[j] = {kEmpty, 0, 0};
    return Info_FindSizedKeys(s, sized, kept, found);
}

int Info_FindSizedKeys(const char* s, const info_key_t keys[], int n, info_found_t found[]) {
    for (int j = 0; j < n; ++j) {
        found[j].value = kEmpty;
        found[j].length = 0;
        found[j].count = 0;
    }
    if (n > INFO_FIND_MAX)
        n = INFO_FIND_MAX;
    // The lengths of the keys sought, one bit each below 32: most pairs are passed over
    // on the length of their key alone.
    uint32_t lengths = 0;
    for (int j = 0; j < n; ++j) {
        if (keys[j].length < 32)
            lengths |= 1u << keys[j].length;
    }

    size_t len = strnlen(s, MAX_INFO_VALUE);
    if (len >= MAX_INFO_VALUE) {
        for (int j = 0; j < n; ++j)
            print(kOversize);
        len += strlen(s + len);
    }
    const char* end = s + len;

    Pair pair;
    const char* p = (*s == '\\') ? s + 1 : s;
    while (read_pair(p, p, end, &pair)) {
        const bool may_match = pair.keylen >= 32 || (lengths >> pair.keylen & 1u);
        for (int j = 0; may_match && j < n; ++j) {
            if (!key_matches(pair, keys[j].name, keys[j].length))
                continue;
            if (found[j].count++ == 0) {
                found[j].value = pair.val;
                found[j].length = pair.vallen;
            }
        }
        if (pair.end == end)
            return 1;
        p = pair.end + 1;
    }
    return 0;
}

int Info_Validate(const char* s) {
    if (strchr(s, '"'))
        return 0;
    return strchr(s, ';') ? 0 : 1;
}

int Valid_Guid(const char* s) {
    enum { kGuidLength = 32 };
    if (strnlen(s, kGuidLength + 1) != kGuidLength)
        return 0;
    for (int i = 0; i < kGuidLength; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return 0;
    }
    return 1;
}

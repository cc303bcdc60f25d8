#include "info.h"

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

// Reads the pair at p (p is where a key begins). False when the string ends inside the
// key: such a key forms no pair.
bool read_pair(const char* start, const char* p, Pair* pair) {
    const char* keyend = strchr(p, '\\');
    if (!keyend)
        return false;
    pair->start = start;
    pair->key = p;
    pair->keylen = static_cast<size_t>(keyend - p);
    pair->val = keyend + 1;
    pair->vallen = strcspn(pair->val, "\\");
    pair->end = pair->val + pair->vallen;
    return true;
}

bool key_matches(const Pair& pair, const char* key, size_t keylen) {
    return pair.keylen == keylen && strncasecmp(pair.key, key, keylen) == 0;
}

// Walks s pair by pair and returns the first pair whose key matches.
bool find_pair(const char* s, const char* key, Pair* pair) {
    const size_t keylen = strlen(key);
    const char* start = s;
    const char* p = (*s == '\\') ? s + 1 : s;
    while (read_pair(start, p, pair)) {
        if (key_matches(*pair, key, keylen))
            return true;
        if (*pair->end == '\0')
            return false;
        start = pair->end;
        p = pair->end + 1;
    }
    return false;
}

bool holds_any(const char* key, const char* val, int c) {
    return strchr(key, c) || (val && strchr(val, c));
}

}  // namespace

void Info_SetPrint(info_print_t print_fn) {
    info_print = print_fn;
}

const char* Info_ValueForKey(const char* s, const char* key) {
    if (!s || !key)
        return kEmpty;
    if (strnlen(s, MAX_INFO_VALUE) >= MAX_INFO_VALUE)
        print(kOversize);
    valueindex ^= 1;
    char* out = value[valueindex];

    // Only the matching value is copied: the buffer's content after a miss is nobody's
    // business, since a miss returns the constant empty text.
    Pair pair;
    if (!find_pair(s, key, &pair))
        return kEmpty;
    // A value longer than the buffer only occurs in an oversize string; it is cut.
    const size_t n = pair.vallen < MAX_INFO_VALUE - 1 ? pair.vallen : MAX_INFO_VALUE - 1;
    memcpy(out, pair.val, n);
    out[n] = '\0';
    return out;
}

void Info_RemoveKey(char* s, const char* key) {
    if (strnlen(s, MAX_INFO_STRING) >= MAX_INFO_STRING)
        print(kOversize);
    if (strchr(key, '\\'))
        return;
    Pair pair;
    if (!find_pair(s, key, &pair))
        return;
    // The rest, from the value's end (a backslash or the NUL), moves down over the pair,
    // so the following pair keeps its leading backslash.
    char* to = s + (pair.start - s);
    memmove(to, pair.end, strlen(pair.end) + 1);
}

void Info_SetValueForKey(char* s, const char* key, const char* value) {
    if (strnlen(s, MAX_INFO_STRING) >= MAX_INFO_STRING)
        print(kOversize);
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
    Info_RemoveKey(s, key);
    if (!value || !*value)
        return;

    // The new pair "\key\value", cut to what an info string can hold.
    char pair[MAX_INFO_STRING];
    const size_t cap = MAX_INFO_STRING - 1;
    size_t n = 0;
    const char* parts[4] = {"\\", key, "\\", value};
    for (const char* part : parts) {
        const size_t len = strnlen(part, cap - n);
        memcpy(pair + n, part, len);
        n += len;
    }
    pair[n] = '\0';

    const size_t len = strlen(s);
    if (len + n > cap) {
        print(kTooLong);
        return;
    }
    memcpy(s + len, pair, n + 1);
}

int Info_CountKey(const char* s, const char* key) {
    const size_t keylen = strlen(key);
    int count = 0;
    Pair pair;
    const char* p = (*s == '\\') ? s + 1 : s;
    while (read_pair(p, p, &pair)) {
        if (key_matches(pair, key, keylen))
            ++count;
        if (*pair.end == '\0')
            break;
        p = pair.end + 1;
    }
    return count;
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

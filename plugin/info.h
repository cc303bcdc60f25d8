// Info strings: the backslash-separated key/value text in which the engine keeps a
// client's user-info ("\key1\value1\key2\value2"). Keys match without regard to letter
// case; lookup and removal act on the first matching pair.
//
// This unit knows nothing of the host: it reports through the one print function it is
// given, so it can be tested and fuzzed on its own.
#ifndef SHALVEK_INFO_H
#define SHALVEK_INFO_H

#include <stddef.h>

enum {
    MAX_INFO_STRING = 1024,  // an info string edited in place: 1023 characters and the NUL
    MAX_INFO_VALUE = 8192,   // a lookup takes strings this long less one without complaint
};

typedef void (*info_print_t)(const char* text);

// Where the messages go; until it is set they are dropped.
void Info_SetPrint(info_print_t print);

// The value of key in s, or an empty text when the key is missing, its value is empty or
// either argument is null. The result is one of two static buffers used in turn (or a
// shared constant empty text): it survives the next lookup, not the one after.
const char* Info_ValueForKey(const char* s, const char* key);

// Takes the first pair whose key matches out of s, in place.
void Info_RemoveKey(char* s, const char* key);

// Replaces key's first pair with one holding value, appended at the end of s, which
// lives in a buffer of at least 1024 bytes. An empty or null value only removes.
void Info_SetValueForKey(char* s, const char* key, const char* value);

// The number of pairs whose key matches, read the way a lookup reads.
int Info_CountKey(const char* s, const char* key);

// What Info_FindKeys finds for one key.
typedef struct {
    const char* value;  // the first matching pair's value, in place in s (no NUL after it),
                        // or an empty text when no pair matches
    size_t length;      // that value's length
    int count;          // the number of pairs whose key matches, as Info_CountKey counts
} info_found_t;

enum { INFO_FIND_MAX = 4 };  // keys one Info_FindKeys call looks up; more are not found

// Several lookups in one walk over s, for callers that need more than one key of the
// same string: for each of the n keys what Info_ValueForKey would give, found in place,
// and how many pairs carry it. Prints the lookup's oversize message once for each key,
// as n lookups would. Returns 1 when s ends with a pair's value, 0 when it ends inside a
// key that forms no pair (an empty s included): only then does a pair appended to s
// change how the text before it reads.
int Info_FindKeys(const char* s, const char* const keys[], int n, info_found_t found[]);

// A key with its length, known where it is written.
typedef struct {
    const char* name;
    size_t length;  // strlen(name)
} info_key_t;
#define INFO_KEY(literal) {literal, sizeof(literal) - 1}

// Info_FindKeys for keys whose lengths the caller already knows: the guards look up the
// same few keys at every event, and measuring them each time would cost more than the
// walk over most of the pairs.
int Info_FindSizedKeys(const char* s, const info_key_t keys[], int n, info_found_t found[]);

// 0 when s holds a double quote or a semicolon, else 1.
int Info_Validate(const char* s);

// 1 for exactly 32 characters from 0-9 and A-F, else 0.
int Valid_Guid(const char* s);

#endif

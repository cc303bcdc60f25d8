// The formatter rule of both hosts, once: QMM 1.x and QMM2 each format into buffers of
// 1024 bytes and cut whatever does not fit. A report cut there would lose its line end
// and run into the next console line, so the text it names is cut instead; and a text
// a client sent is printed with its control bytes spelled out, so the report stays the
// lines it is meant to be.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "host.h"
#include "qmm1.h"
#include "qmm2.h"

static_assert(int{QMM_FORMAT_SIZE} == int{QMM2_VARARGS_SIZE}, "one rule holds for both formatters");

// How a byte of a client's text is printed: a control byte would end the report's line
// and start one of the client's making on the console and in the server log (a forged
// "shalvek: removed client ..." line a log watcher would act on), so each is spelled
// out. Returns the number of characters written to out (at most 4).
static size_t printed(unsigned char byte, char* out) {
    static const char kHex[] = "0123456789abcdef";
    const char named = byte == '\n' ? 'n' : byte == '\r' ? 'r' : byte == '\t' ? 't' : '\0';
    if (named) {
        out[0] = '\\';
        out[1] = named;
        return 2;
    }
    if (byte >= 0x20 && byte != 0x7f) {
        out[0] = static_cast<char>(byte);
        return 1;
    }
    out[0] = '\\';
    out[1] = 'x';
    out[2] = kHex[byte >> 4];
    out[3] = kHex[byte & 0xf];
    return 4;
}

// text as printed, into out (QMM_FORMAT_SIZE bytes), for a report whose other
// characters number rest (snprintf's count; below 0 when it failed): as much of it as
// fits the formatter with the report's line end, and with spell, its control bytes
// spelled out, never one in part.
static const char* fitting(const char* text, int rest, char* out, bool spell) {
    const size_t room = rest < 0 || rest >= QMM_FORMAT_SIZE - 1
                            ? 0
                            : static_cast<size_t>(QMM_FORMAT_SIZE - 1 - rest);
    size_t p = 0;
    for (const char* at = text; *at; ++at) {
        char spelled[4] = {*at};
        const size_t n = spell ? printed(static_cast<unsigned char>(*at), spelled) : 1;
        if (p + n > room)
            break;
        memcpy(out + p, spelled, n);
        p += n;
    }
    out[p] = '\0';
    return out;
}

// Only a reported drop, refusal or ignored entry comes here: the length of the report
// around the text is worked out then, never on an event that passes.
const char* host_format_client_text(const char* format, int32_t client, const char* text) {
    char printable[QMM_FORMAT_SIZE];
    const int rest = snprintf(nullptr, 0, format, client, "");
    return host_format_client_fitting_text(format, client,
                                           fitting(text, rest, printable, true));
}

// The admin's own text (an entry of a setting), printed as it stands.
const char* host_format_text(const char* format, const char* text) {
    char cut[QMM_FORMAT_SIZE];
    const int rest = snprintf(nullptr, 0, format, "");
    return host_format_fitting_text(format, fitting(text, rest, cut, false));
}

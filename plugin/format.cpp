// The formatter rule of both hosts, once: QMM 1.x and QMM2 each format into buffers of
// 1024 bytes and cut whatever does not fit. A report cut there would lose its line end
// and run into the next console line, so the text it names is cut instead.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "host.h"
#include "qmm1.h"
#include "qmm2.h"

static_assert(int{QMM_FORMAT_SIZE} == int{QMM2_VARARGS_SIZE}, "one rule holds for both formatters");

// text, or as much of it as fits copied into cut (QMM_FORMAT_SIZE bytes), for a report
// whose other characters number rest (snprintf's count; below 0 when it failed).
static const char* fitting(const char* text, int rest, char* cut) {
    const size_t room = rest < 0 || rest >= QMM_FORMAT_SIZE - 1
                            ? 0
                            : static_cast<size_t>(QMM_FORMAT_SIZE - 1 - rest);
    if (strnlen(text, room + 1) <= room)
        return text;
    memcpy(cut, text, room);
    cut[room] = '\0';
    return cut;
}

// Only a reported drop, refusal or ignored entry comes here: the length of the report
// around the text is worked out then, never on an event that passes.
const char* host_format_client_text(const char* format, int32_t client, const char* text) {
    char cut[QMM_FORMAT_SIZE];
    return host_format_client_fitting_text(
        format, client, fitting(text, snprintf(nullptr, 0, format, client, ""), cut));
}

const char* host_format_text(const char* format, const char* text) {
    char cut[QMM_FORMAT_SIZE];
    return host_format_fitting_text(format, fitting(text, snprintf(nullptr, 0, format, ""), cut));
}

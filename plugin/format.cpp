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

// Only a reported drop or refusal comes here: the length of the report around the text
// is worked out then, never on an event that passes.
const char* host_format_client_text(const char* format, int32_t client, const char* text) {
    const int rest = snprintf(nullptr, 0, format, client, "");
    const size_t room = rest < 0 || rest >= QMM_FORMAT_SIZE - 1
                            ? 0
                            : static_cast<size_t>(QMM_FORMAT_SIZE - 1 - rest);
    if (strnlen(text, room + 1) <= room)
        return host_format_client_fitting_text(format, client, text);
    char cut[QMM_FORMAT_SIZE];
    memcpy(cut, text, room);
    cut[room] = '\0';
    return host_format_client_fitting_text(format, client, cut);
}

// What the guards need from whichever host loaded them. Declared once here and bound when
// the artefact is linked, with no table of pointers between the guards and their host:
// the engine calls by engine.cpp (both hosts pass them to the same engine untouched),
// the cut of a reported text by format.cpp (both hosts' formatters hold the same),
// the formatter, the setting reader and the result by each front-end (qmm1.cpp,
// qmm2.cpp).
//
// Nothing here may be called before the host has attached the plugin.
#ifndef SHALVEK_HOST_H
#define SHALVEK_HOST_H

#include <stdint.h>

// An entry point of the module, found by the host under its plain C name with the
// platform's default calling convention. Which names leave the module is said once, in
// exports.map (testexports.map for the test build): the ELF link reads it as a version
// script, and the DLL link as the module-definition file made from it, so on Windows no
// name is marked here (a dllexport would export it from the release DLL as well).
#ifdef _WIN32
#define QMM_EXPORT extern "C"
#else
#define QMM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Engine calls, through the host's engine entry.
void host_print(const char* text);
uint32_t host_milliseconds(void);
void host_register_setting(const char* name, const char* default_value);
// A setting's text into buffer (size above 0), cut to fit; terminated within the buffer
// whatever the engine writes.
void host_string_setting(const char* name, char* buffer, int32_t size);
int32_t host_argc(void);
void host_argv(int32_t index, char* buffer, int32_t size);
void host_get_userinfo(int32_t client, char* buffer, int32_t size);
void host_set_userinfo(int32_t client, const char* text);

// The host's printf-style formatter, in the four shapes the plugin prints. The result
// belongs to the host: printed at once, never kept.
const char* host_format_banner(const char* format, const char* name, const char* version,
                               const char* author);
const char* host_format_client(const char* format, int32_t client);
// A report naming a text the client sent (a callvote argument, an address): the text
// is printed with every control byte spelled out (\n, \r, \t, \xNN), so that it stays
// on its line, and cut, never inside a spelled-out byte, so that the whole report,
// line end included, fits the host's formatter.
const char* host_format_client_text(const char* format, int32_t client, const char* text);
// A report naming a text alone (an entry of a setting, the admin's own), cut the same
// way and printed as it stands.
const char* host_format_text(const char* format, const char* text);
// The formatter itself, for the two above once the text fits.
const char* host_format_client_fitting_text(const char* format, int32_t client,
                                            const char* text);
const char* host_format_fitting_text(const char* format, const char* text);

// A setting as a signed 32-bit integer, read afresh at every call.
int32_t host_setting(const char* name);

// Write the host's "let it through" or "answered here" code into its result cell and
// hand back value, the hook's return value.
intptr_t host_pass(intptr_t value);
intptr_t host_supersede(intptr_t value);

#endif

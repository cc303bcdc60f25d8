// The guards, once for every host: the plugin's identity, its settings, the per-client
// tables and the event filter. This unit knows no host; it reaches the one that loaded
// it through host.h.
#ifndef SHALVEK_GUARDS_H
#define SHALVEK_GUARDS_H

#include <stdint.h>

// What every host's record says of the plugin.
extern const char kPluginName[];
extern const char kPluginVersion[];
extern const char kPluginDescription[];
extern const char kPluginAuthor[];
extern const char kPluginUrl[];

// What every attach does once the front-end holds the host's entries: the banner, then
// the thirteen settings. Per-client tables are left as they are.
void Guards_Attach(void);

// The event filter, for every event the engine sends the game module. The event number
// and the client number come as the host hands them, whole: a client number outside the
// slots passes untouched. Writes pass or supersede through the host on every path and
// returns 1, or on a refused connect the address of the static text the client is shown.
intptr_t Guards_Event(intptr_t event, intptr_t client);

#endif

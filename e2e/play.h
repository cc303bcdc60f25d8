// What the end-to-end tests share: clients of the project's network library aimed at a
// rig server, the user-info they connect with, and what the mod shows of a player.
#pragma once

#include <memory>
#include <string>

#include "client.h"
#include "server.h"

namespace e2e {

namespace net = shalvek::net;

// A client on SOURCE (127.0.0.x, or ::1 for the server's IPv6 socket) aimed at SERVER.
inline std::unique_ptr<net::Client> NewClient(const Server& server,
                                              const std::string& source = "127.0.0.2") {
    net::ClientOptions options;
    const bool ipv6 = source.find(':') != std::string::npos;
    options.server = {ipv6 ? "::1" : "127.0.0.1", ipv6 ? server.port6() : server.port()};
    options.bind = source;
    // A bound on every wait, not a pace: a loaded two-core machine can stall a server
    // (writing its session files) for seconds.
    options.timeout_ms = 10000;
    return std::make_unique<net::Client>(options);
}

// A GUID of 32 hex digits of its own for each name, as a real client has.
inline std::string GuidFor(const std::string& name) {
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    std::string guid;
    for (int i = 0; i < 32; ++i) {
        guid += "0123456789ABCDEF"[h & 15];
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        h ^= h >> 29;
    }
    return guid;
}

// The user-info a real client connects with, and EXTRA (whole `\key\value` pairs) at its
// end; GUID, when given, instead of the name's own.
inline std::string UserInfo(const std::string& name, const std::string& extra = "",
                            const std::string& guid = "") {
    return "\\cg_etVersion\\ET Pro, ET 2.56\\cl_guid\\" + (guid.empty() ? GuidFor(name) : guid) +
           "\\name\\" + name + "\\rate\\25000\\snaps\\20\\cl_punkbuster\\0" + extra;
}

// The configstring the mod keeps for the player in slot N: its name (`n`), team (`t`) and,
// on ET 2.60b, whether it is a referee (`ref`).
constexpr int kConfigstringPlayers = 689;

// Why a connect did not pass, or "accepted": a row compares this with its want.
inline std::string Outcome(const net::ConnectResult& result) {
    switch (result.outcome) {
    case net::ConnectOutcome::Accepted: return "accepted";
    case net::ConnectOutcome::Refused: {
        std::string text = result.text;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return "refused: " + text;
    }
    case net::ConnectOutcome::Error: return "error: " + result.text;
    }
    return "?";
}

}  // namespace e2e

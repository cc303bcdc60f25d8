// shalvek-netclient: plays one game client (or one rcon) against a server on loopback,
// for trying a server by hand. What the server sends is printed as it comes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client.h"

namespace {

using namespace shalvek::net;

const char kUsage[] =
    "usage: shalvek-netclient [options] SERVER connect [COMMAND...]\n"
    "       shalvek-netclient [options] SERVER rcon PASSWORD COMMAND...\n"
    "       shalvek-netclient [options] SERVER request TEXT...\n"
    "\n"
    "SERVER is a loopback address with an optional port: 127.0.0.1:27960, [::1]:27960.\n"
    "connect  joins the game, sends each COMMAND as a reliable command (one argument\n"
    "         each: quote it), prints every server command, stays --stay ms, leaves\n"
    "rcon     sends rcon PASSWORD COMMAND and prints the answer\n"
    "request  sends TEXT connectionless (getstatus, getinfo x) and prints the answers\n"
    "\n"
    "options:\n"
    "  --bind ADDR       source address (127.0.0.x or ::1; default 127.0.0.1, or ::1\n"
    "                    for an IPv6 server)\n"
    "  --timeout MS      bound of every wait (default 5000)\n"
    "  --stay MS         connect: how long to stay in game after the commands (default 1000)\n"
    "  --name NAME       connect: the name in the user-info (default shalvek)\n"
    "  --userinfo TEXT   connect: the whole user-info instead (\\key\\value...)\n"
    "  --qport N         connect: the netchan qport (default random)\n"
    "  --no-enter        connect: stop after the server accepts, without entering the game\n";

// Returns 2 so that main can pass it on as the exit code; failures after the arguments are
// accepted exit with 1 instead.
int usage(const std::string& problem) {
    std::fprintf(stderr, "shalvek-netclient: %s (--help for usage)\n", problem.c_str());
    return 2;
}

// Accepts only a whole decimal number within low..high, and leaves out untouched otherwise, so the
// caller's default survives a failure.
bool to_int(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // An empty text is caught by its first character and trailing text such as "12x" by where
    // strtol stopped. A number too big for long comes back clamped to the limit of long, which the
    // range test then refuses for the bounds used here.
    if (!*text || *end || value < low || value > high) {
        return false;
    }
    out = static_cast<int>(value);
    return true;
}

// Prints the log entries from shown onward and moves shown to the end, so calling it after each
// step prints an entry once. The flush makes them visible at once even when the output is a pipe.
void show_new(const Client& client, std::size_t& shown) {
    const auto& log = client.server_commands();
    for (; shown < log.size(); ++shown) {
        std::printf("server command %d: %s\n", log[shown].sequence, log[shown].text.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string bind;
    int timeout = 5000, stay = 1000, qport = -1;
    std::string name = "shalvek", userinfo;
    bool enter = true;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        std::string flag = argv[i];
        if (flag == "--no-enter") {
            enter = false;
            continue;
        }
        if (flag == "--help") {
            std::printf("%s", kUsage);
            return 0;
        }
        // The flags that take no value have already been handled, so whatever gets here consumes
        // the next argument, even one that begins with "--".
        if (i + 1 >= argc) {
            return usage("option " + flag + " needs a value");
        }
        const char* value = argv[++i];
        if (flag == "--bind") {
            bind = value;
        } else if (flag == "--timeout") {
            if (!to_int(value, 1, 600000, timeout)) {
                return usage("--timeout wants milliseconds 1..600000, not '" + std::string(value) + "'");
            }
        } else if (flag == "--stay") {
            if (!to_int(value, 0, 3600000, stay)) {
                return usage("--stay wants milliseconds 0..3600000, not '" + std::string(value) + "'");
            }
        } else if (flag == "--qport") {
            if (!to_int(value, 0, 65535, qport)) {
                return usage("--qport wants 0..65535, not '" + std::string(value) + "'");
            }
        } else if (flag == "--name") {
            name = value;
        } else if (flag == "--userinfo") {
            userinfo = value;
        } else {
            return usage("unknown option " + flag);
        }
    }
    // Guarantees that argv[i] and argv[i + 1] exist, and that the range for rest, which starts at
    // i + 2, is at worst empty.
    if (argc - i < 2) {
        return usage("a SERVER and an action (connect, rcon, request) are needed");
    }
    Endpoint server;
    std::string why;
    if (!parse_endpoint(argv[i], server, &why)) {
        return usage("server " + why);
    }
    if (bind.empty()) {
        // A colon in the host marks an IPv6 address; the source address has to be of the same
        // family as the server's.
        bind = server.host.find(':') != std::string::npos ? "::1" : "127.0.0.1";
    }
    std::string action = argv[i + 1];
    std::vector<std::string> rest(argv + i + 2, argv + argc);

    if (action == "rcon" || action == "request") {
        std::string text;
        std::size_t first = 0;
        if (action == "rcon") {
            if (rest.size() < 2) {
                return usage("rcon needs a PASSWORD and a COMMAND");
            }
            text = "rcon " + rest[0];
            first = 1;
        } else if (rest.empty()) {
            return usage("request needs a TEXT");
        }
        for (std::size_t k = first; k < rest.size(); ++k) {
            // For request the text starts empty, so its first word gets no leading space; for rcon
            // it already holds the password. The arguments "rcon pw map x" become the text "rcon
            // pw map x", with the boundaries between arguments reduced to single spaces.
            text += (text.empty() ? "" : " ") + rest[k];
        }
        Answers answers = request(bind, server, text, timeout);
        if (!answers.status) {
            std::fprintf(stderr, "shalvek-netclient: %s\n", answers.status.error.c_str());
            return 1;
        }
        // Silence is not an error in the returned status, so it is tested apart and reported as a
        // timeout.
        if (answers.packets.empty()) {
            std::fprintf(stderr, "shalvek-netclient: no answer within %d ms\n", timeout);
            return 1;
        }
        for (const auto& p : answers.packets) {
            // Adds a newline only where the answer does not end in one, so that successive answers
            // stay on separate lines.
            std::printf("%s%s", p.c_str(), !p.empty() && p.back() == '\n' ? "" : "\n");
        }
        return 0;
    }
    if (action != "connect") {
        return usage("unknown action '" + action + "' (connect, rcon, request)");
    }

    if (userinfo.empty()) {
        // The name goes only into this default text; a user-info given by option is sent as it
        // stands and --name then has no effect.
        userinfo = "\\name\\" + name + "\\rate\\25000\\snaps\\20\\cl_guid\\" +
                   "0123456789ABCDEF0123456789ABCDEF";
    }
    ClientOptions options;
    options.server = server;
    options.bind = bind;
    options.timeout_ms = timeout;
    options.qport = qport;
    Client client(options);
    ConnectResult result = client.connect(userinfo);
    switch (result.outcome) {
    case ConnectOutcome::Error:
        std::fprintf(stderr, "shalvek-netclient: connect: %s\n", result.text.c_str());
        return 1;
    case ConnectOutcome::Refused:
        std::printf("refused: %s\n", result.text.c_str());
        return 1;
    case ConnectOutcome::Accepted:
        std::printf("accepted from %s:%u (challenge %d, qport %d)\n", client.local().host.c_str(),
                    client.local().port, client.challenge(), client.qport());
        break;
    }
    // Shared by all the show_new calls below, as the log keeps growing through entering, commands
    // and the final stay.
    std::size_t shown = 0;
    int status = 0;
    if (enter) {
        Status s = client.enter_game();
        // Printed before the status is tested, so that what the server said ahead of a failure is
        // still seen.
        show_new(client, shown);
        if (!s) {
            std::fprintf(stderr, "shalvek-netclient: %s\n", s.error.c_str());
            return 1;
        }
        std::printf("in game as client %d\n", client.client_num());
    }
    for (const auto& command : rest) {
        Status s = client.send_command(command);
        show_new(client, shown);
        if (!s) {
            // A failed command ends the loop but not the program: the stay is skipped, the client
            // still disconnects, and the exit code is 1.
            std::fprintf(stderr, "shalvek-netclient: %s: %s\n", command.c_str(), s.error.c_str());
            status = 1;
            break;
        }
        std::printf("acknowledged: %s\n", command.c_str());
    }
    if (status == 0) {
        Status s = client.pump(stay);
        show_new(client, shown);
        if (!s) {
            std::fprintf(stderr, "shalvek-netclient: %s\n", s.error.c_str());
            return 1;
        }
    }
    client.disconnect();
    std::printf("disconnected\n");
    return status;
}

// A real server for one test: laid out in a fresh run folder, started on a free
// loopback port (as an unprivileged user when the test runs as root), its console
// captured, and stopped by its process id when the object goes, whatever happened.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

// What this CTest test runs: an engine, a host in front of its mod, and the plugin file
// under test (none: the control, the same server without the plugin). Read from the
// environment CTest sets for each pairing (e2e/CMakeLists.txt), and the build.
struct Pairing {
    std::string engine;   // "et260b" or "etl"
    std::string arch;     // "i386" or "x86_64"
    std::string host;     // "qmm1" or "qmm2"
    std::string plugin;   // the plugin file, empty for the control
    std::string engines;  // the built engines and hosts (e2e/build-engines.sh's OUT)
    std::string map;      // the map file (e2e/make_map.py)
    std::string runs;     // where run folders are made, one per pairing and test

    bool guarded() const { return !plugin.empty(); }
    bool legacy() const { return engine == "etl"; }
    std::string name() const;  // e.g. "etl-x86_64/qmm2/shalvek_qmm2_x86_64.so"
};

// The pairing of this process; a test that cannot read it fails at once, naming the
// variable that is missing.
const Pairing& ThisPairing();

// One row of `rcon status`.
struct Slot {
    int number = -1;
    std::string name;     // as the engine holds it
    std::string address;  // a.b.c.d:port or [addr]:port
};

struct ServerSettings {
    // server.cfg lines `set NAME VALUE`, executed before the map loads, where the plugin
    // registers and reads its settings.
    std::vector<std::pair<std::string, std::string>> settings;
    // Console commands after the settings, still before the map.
    std::vector<std::string> commands;
    bool ipv6 = false;  // also listen on ::1 (ET:Legacy only)
};

// The value of the first pair of KEY (any letter case) in a dumpuser answer, as the
// game reads it; empty when there is none.
std::string FirstValue(const std::vector<std::pair<std::string, std::string>>& info,
                       const std::string& key);

class Server {
public:
    Server(const Pairing& pairing, const ServerSettings& settings);
    ~Server();
    Server(const Server &) = delete;
    Server& operator=(const Server &) = delete;

    uint16_t port() const { return port_; }
    uint16_t port6() const { return port6_; }  // 0 unless it listens on ::1
    const std::string& rcon_password() const { return rcon_password_; }
    const std::string& run_folder() const { return run_; }

    // The console so far, and its length as a mark to wait from.
    std::string console() const;
    size_t mark() const;
    // Waits until TEXT appears in the console after MARK, the server exits, or
    // TIMEOUT_MS pass; true when it appeared.
    bool wait_for(const std::string& text, size_t mark = 0, int timeout_ms = 5000) const;
    // The console after MARK.
    std::string console_since(size_t mark) const;
    // Its last LINES lines, for a failure message.
    std::string tail(int lines = 30) const;

    // Whether the process still runs; once it has ended, the signal that ended it
    // (0 if it exited).
    bool running();
    int end_signal();
    // Waits up to TIMEOUT_MS for the process to end.
    bool wait_for_end(int timeout_ms);

    // A connectionless packet to the server, the first answer back (empty if none).
    std::string query(const std::string& text, int timeout_ms = 1000) const;
    // `rcon PASSWORD COMMAND`: the text of every `print` answer, joined.
    std::string rcon(const std::string& command) const;
    // The clients `rcon status` lists.
    std::vector<Slot> status() const;
    // `rcon dumpuser` of the client in SLOT: the user-info the engine holds for it, its
    // pairs in order as the engine prints them (empty if no client is there). Both
    // engines take a name there, not a slot number, so the name is looked up in
    // `status` first.
    std::vector<std::pair<std::string, std::string>> dumpuser(int slot) const;

private:
    void layout(const Pairing& pairing, const ServerSettings& settings);
    void start(const Pairing& pairing, const ServerSettings& settings);
    void wait_until_up();
    void read_console(int fd);
    void stop();

    std::string run_;
    std::string binary_;
    uint16_t port_ = 0;
    uint16_t port6_ = 0;
    bool legacy_ = false;
    mutable std::chrono::steady_clock::time_point last_rcon_{};
    std::string rcon_password_;
    int pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string console_;
    bool console_closed_ = false;
    std::thread reader_;
};

}  // namespace e2e

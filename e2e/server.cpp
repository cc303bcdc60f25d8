/*
 * Builds a game server's folder for a test, runs the server as a child process and reads back what
 * it does. The constructor goes through layout (the files), start (fork and exec) and
 * wait_until_up (the ports and a first answer), and a failure in one of these ends in stop. From
 * start on, a reader thread feeds the child's output into one buffer under a mutex, which the
 * mark, wait and tail calls look into, while rcon, status and dumpuser talk to the server over UDP
 * on loopback. The child's exit is collected once, and that record decides whether its pid may
 * still be signalled. Which engine, host and plugin to run comes from one environment variable,
 * parsed once per process.
 */
#include "server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <strings.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// How long a server may take to answer after it starts: the engines need well under a
// second here; the margin is for a loaded two-core machine.
constexpr int kStartupMs = 20000;
// How long stop() leaves the server to end on SIGTERM before it sends SIGKILL.
constexpr int kStopMs = 3000;

// An empty variable counts as a missing one. The pairing of a control run still passes, since only
// its last field is empty, not the whole text.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string("e2e: the environment has no ") + name +
                                 " (CTest sets it for each pairing)");
    return value;
}

// A file that cannot be opened leaves the stream failed, so the one check after the write covers
// the open too.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("e2e: cannot write " + path.string());
}

// Makes a real file, not a link, so that stop() can delete the copy and layout() can change its
// owner without touching the source.
void Copy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error)
        throw std::runtime_error("e2e: cannot copy " + from.string() + " to " + to.string() +
                                 ": " + error.message());
}

// Every entry of FROM linked into TO: the mods' data is only read.
void LinkEntries(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        // The run folder has a real maps folder by now, holding the test map. A link of that name
        // would collide with it, and create_symlink throws on a name that exists.
        if (entry.path().filename() == "maps") continue;
        fs::create_symlink(entry.path(), to / entry.path().filename());
    }
}

// A port no other socket holds on loopback now (on ::1 too when asked). The engine
// moves on to the next port when its bind fails, so the port really taken is read back
// from the console.
uint16_t FreePort(bool ipv6) {
    // The address has port 0, so the kernel picks a free port and getsockname reads it back. For
    // IPv6 the same number must be free on ::1 as well, since start() gives both sockets one port;
    // when it is taken there, the next attempt asks for another number.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            if (fd >= 0) close(fd);
            throw std::runtime_error("e2e: no UDP socket on 127.0.0.1");
        }
        uint16_t port = ntohs(address.sin_port);
        close(fd);
        if (!ipv6) return port;
        int fd6 = socket(AF_INET6, SOCK_DGRAM, 0);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_addr = in6addr_loopback;
        address6.sin6_port = htons(port);
        // A machine that cannot open an IPv6 socket at all counts as not free, so it ends in the
        // exception below after 50 attempts.
        bool free = fd6 >= 0 && bind(fd6, reinterpret_cast<sockaddr *>(&address6),
                                     sizeof address6) == 0;
        if (fd6 >= 0) close(fd6);
        if (free) return port;
    }
    throw std::runtime_error("e2e: no port free on both 127.0.0.1 and ::1");
}

// The folder under the run folder that holds the game module, the configs and the plugin.
std::string ModFolder(const Pairing& pairing) { return pairing.legacy() ? "legacy" : "etmain"; }

// For i386 this gives qagame.mp.i386.so, the name under which layout() puts the host in place of
// the real mod.
std::string GameModule(const Pairing& pairing) { return "qagame.mp." + pairing.arch + ".so"; }

std::string BinaryName(const Pairing& pairing) {
    return pairing.legacy() ? "etlded." + pairing.arch : "etded";
}

// Names both the engine's folder under the engines directory and the first part of the run folder:
// etl-x86_64 for ET:Legacy on x86_64, et260b with no architecture for the other.
std::string EngineProduct(const Pairing& pairing) {
    return pairing.legacy() ? "etl-" + pairing.arch : "et260b";
}

}  // namespace

// For messages, such as "et260b/qmm1/no plugin" for a control.
std::string Pairing::name() const {
    return EngineProduct(*this) + "/" + host + "/" +
           (plugin.empty() ? std::string("no plugin") : fs::path(plugin).filename().string());
}

// Parsed at the first call and kept for the rest of the process. If the parse throws, the static
// stays uninitialised and the next call tries again, so each test that asks gets the error.
const Pairing& ThisPairing() {
    static const Pairing pairing = [] {
        // SHALVEK_E2E_PAIRING is ENGINE,ARCH,HOST,PLUGIN; PLUGIN empty for the control.
        const std::string text = Environment("SHALVEK_E2E_PAIRING");
        std::vector<std::string> fields;
        size_t at = 0;
        // The loop takes the fields that end in a comma, and the line after it takes the rest,
        // even when that is empty. "et260b,i386,qmm1," gives three fields in the loop and leaves
        // at equal to the length, where substr returns "", so there are four fields and the plugin
        // is empty.
        for (size_t comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
            fields.push_back(text.substr(at, comma - at));
        fields.push_back(text.substr(at));
        if (fields.size() != 4)
            throw std::runtime_error("e2e: SHALVEK_E2E_PAIRING is '" + text +
                                     "', not ENGINE,ARCH,HOST,PLUGIN");
        Pairing p;
        p.engine = fields[0];
        p.arch = fields[1];
        p.host = fields[2];
        p.plugin = fields[3];
        // These three are compiled in by the build; the environment has no say in them.
        p.engines = SHALVEK_E2E_ENGINES;
        p.map = SHALVEK_E2E_MAP;
        p.runs = SHALVEK_E2E_RUNS;
        if (p.engine != "et260b" && p.engine != "etl")
            throw std::runtime_error("e2e: SHALVEK_E2E_PAIRING names engine '" + p.engine +
                                     "', not et260b or etl");
        if (p.arch != "i386" && p.arch != "x86_64")
            throw std::runtime_error("e2e: SHALVEK_E2E_PAIRING names architecture '" + p.arch +
                                     "', not i386 or x86_64");
        if (p.host != "qmm1" && p.host != "qmm2")
            throw std::runtime_error("e2e: SHALVEK_E2E_PAIRING names host '" + p.host +
                                     "', not qmm1 or qmm2");
        return p;
    }();
    return pairing;
}

Server::Server(const Pairing& pairing, const ServerSettings& settings) {
    // A folder per pairing and test, made anew at each run: what the last run of a test
    // left is there to read, and nothing piles up.
    static std::atomic<int> count{0};
    // Null when a server is made outside a running test, which then gets the name "server". The
    // counter at the end of the folder name keeps apart several servers made in one test: -0, then
    // -1.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test_name =
        test ? std::string(test->test_suite_name()) + "." + test->name() : "server";
    run_ = (fs::path(pairing.runs) /
            (EngineProduct(pairing) + "." + pairing.host + "." +
             (pairing.guarded() ? fs::path(pairing.plugin).stem().string() : "no_plugin")) /
            (test_name + "-" + std::to_string(count++)))
               .string();
    // Fixed per server: the tests never send it anywhere but to this server on loopback.
    rcon_password_ = "e2e" + std::to_string(getpid());
    // Kept for rcon(), which has to space its commands out on ET 2.60b.
    legacy_ = pairing.legacy();
    // The destructor does not run for an object whose constructor throws, so the child and the
    // reader thread have to be ended here. A std::thread destroyed while joinable would terminate
    // the whole test program.
    try {
        layout(pairing, settings);
        start(pairing, settings);
        wait_until_up();
    } catch (...) {
        stop();
        throw;
    }
}

Server::~Server() { stop(); }

// Fills the run folder in an order that matters: old contents go first, then the folders, the
// engine, the map and the mod's data, then the host and plugin, the configs, and last the change
// of owner, which has to find the files already there.
void Server::layout(const Pairing& pairing, const ServerSettings& settings) {
    const fs::path run = run_, engines = pairing.engines;
    const std::string mod = ModFolder(pairing), module = GameModule(pairing);
    // Links left by the last run are removed as links; remove_all does not follow them, so the
    // shared data they point to stays.
    fs::remove_all(run);
    fs::create_directories(run / "home");
    fs::create_directories(run / mod / "maps");
    binary_ = BinaryName(pairing);
    Copy(engines / EngineProduct(pairing) / binary_, run / binary_);
    // Replaces the mode with 0755, whatever the source had, so that the user nobody can run the
    // binary too.
    fs::permissions(run / binary_, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
    Copy(pairing.map, run / mod / "maps" / "e2etest.bsp");
    if (pairing.legacy()) {
        // ET:Legacy only checks that etmain/pak0.pk3 opens: an empty zip.
        fs::create_directories(run / "etmain");
        WriteFile(run / "etmain" / "pak0.pk3", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        LinkEntries(engines / "data" / "legacy", run / mod);
    } else {
        LinkEntries(engines / "data" / "etmain", run / mod);
        WriteFile(run / mod / "default.cfg", "// the defaults are the engine's\n");
    }

    // The host as the game module, the real mod beside it under the name it looks for.
    const fs::path mod_file = engines / EngineProduct(pairing) / module;
    // On i386 the real mod becomes qmm_qagame.mp.i386.so, while the host takes qagame.mp.i386.so,
    // the name the engine loads.
    Copy(mod_file, run / mod / ("qmm_" + module));
    // The plugin's path relative to the mod folder, written into the host's config below. Empty
    // for the control, whose plugin list is then empty while the rest of the config stays the
    // same.
    const std::string entry = pairing.guarded()
                                  ? "qmmaddons/shalvek/" + fs::path(pairing.plugin).filename().string()
                                  : "";
    if (pairing.guarded()) {
        fs::create_directories(run / mod / "qmmaddons" / "shalvek");
        Copy(pairing.plugin, run / mod / entry);
    }
    if (pairing.host == "qmm2") {
        const std::string file = pairing.arch == "i386" ? "qmm2.so" : "qmm2_x86_64.so";
        Copy(engines / ("qmm2-" + pairing.arch) / file, run / mod / module);
        // QMM2 v2.6.0 on Linux reads the copy beside the binary; a mended one the mod's.
        std::string json = "{\n  \"game\": \"WET\",\n  \"mod\": \"auto\",\n  \"plugins\": [" +
                           (entry.empty() ? std::string() : "\"" + entry + "\"") + "]\n}\n";
        WriteFile(run / "qmm2.json", json);
        WriteFile(run / mod / "qmm2.json", json);
    } else {
        Copy(engines / "qmm1-i386" / "qmm.so", run / mod / module);
        // This one goes beside the binary and not into the mod folder, so stop() removes it by its
        // own path.
        Copy(engines / "qmm1-i386" / "pdb.so", run / "pdb.so");
        // QMM's config reader drops a last line that ends the file: the blank line
        // after the closing brace is needed.
        std::string ini = "\"game\" \"RTCWET\"\n" + mod + " {\n\t\"mod\" \"qmm_" + module +
                          "\"\n\tplugins (\n" +
                          (entry.empty() ? std::string() : "\t\t\"" + entry + "\"\n") +
                          "\t)\n}\n\n";
        WriteFile(run / "qmm.ini", ini);
    }

    std::string cfg;
    // The settings come before the commands, so a command in the list sees them already set. A
    // value must not contain a double quote, which would end it early.
    for (const auto &[name, value] : settings.settings)
        cfg += "set " + name + " \"" + value + "\"\n";
    for (const auto& command : settings.commands) cfg += command + "\n";
    WriteFile(run / mod / "server.cfg", cfg);

    // The server runs as nobody when the test is root: the run folder is its own.
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) throw std::runtime_error("e2e: no user 'nobody' to run the server as");
        // lchown changes a link itself and not the shared file behind it, and the iterator does
        // not descend into linked folders. It does not visit the run folder either, hence the
        // separate chown after the loop.
        for (const auto& entry : fs::recursive_directory_iterator(run))
            if (lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                throw std::runtime_error("e2e: cannot give " + entry.path().string() + " to nobody");
        if (chown(run.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
            throw std::runtime_error("e2e: cannot give " + run.string() + " to nobody");
    }
}

// Starts the server in its run folder with its output on a pipe, and hands the read end to the
// reader thread. It needs the files and binary_ from layout(). A failure to exec is not reported
// here: the child exits, the pipe closes and wait_until_up() throws.
void Server::start(const Pairing& pairing, const ServerSettings& settings) {
    // ET 2.60b has no IPv6, so there the request is dropped and port6_ gets no value.
    const bool ipv6 = settings.ipv6 && pairing.legacy();
    const uint16_t port = FreePort(ipv6);
    std::vector<std::string> args = {"./" + binary_,
                                     "+set", "dedicated", "1",
                                     "+set", "sv_pure", "0",
                                     "+set", "sv_advert", "0",
                                     "+set", "net_ip", "127.0.0.1",
                                     "+set", "net_port", std::to_string(port),
                                     "+set", "fs_basepath", run_,
                                     "+set", "fs_homepath", run_ + "/home",
                                     "+set", "rconpassword", rcon_password_,
                                     "+set", "g_gametype", "2"};
    if (pairing.legacy()) {
        for (const char* a : {"+set", "fs_game", "legacy", "+set", "com_ansiColor", "0",
                              "+set", "net_enabled", ipv6 ? "3" : "1", "+set", "net_ip6", "::1",
                              "+set", "net_port6"})
            args.push_back(a);
        args.push_back(std::to_string(port));
    }
    // These run in the order given: server.cfg has to come before the map, so that its settings
    // are in place when the game module loads.
    for (const char* a : {"+exec", "server.cfg", "+map", "e2etest"}) args.push_back(a);

    uid_t uid = 0;
    gid_t gid = 0;
    const bool drop = geteuid() == 0;
    if (drop) {
        // No null check is needed: layout() ran before under the same condition and threw if the
        // user did not exist.
        const passwd* nobody = getpwnam("nobody");
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    int pipe_fds[2];
    // Close-on-exec keeps a server started later from inheriting these descriptors. A write end
    // held by another process would keep the reader from seeing the end of this server's output.
    // The dup2 copies in the child do not carry the flag, so they survive the exec.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("e2e: no pipe");
    // These pointers lead into the strings of args, so args must not change from here until the
    // exec; the same holds for envp and environment below.
    std::vector<char *> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is made before the fork: the child of a process with threads may
    // only make async-signal-safe calls until it execs.
    std::vector<std::string> environment = {"HOME=" + run_ + "/home"};
    // The caller's own HOME is left out, so the server sees one HOME, inside its run folder.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HOME=", 5) != 0) environment.emplace_back(*e);
    std::vector<char *> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();

    pid_ = fork();
    if (pid_ < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        throw std::runtime_error("e2e: fork failed");
    }
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        if (chdir(run_.c_str()) != 0) _exit(126);
        // The order is fixed: once the user is changed, the process no longer has the right to
        // change its groups.
        if (drop && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
        // Set after the change of user, which clears it: a test that dies takes its
        // server with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died between the fork and the prctl, the death signal would never come. The
        // child then has a new parent, which this comparison notices.
        if (getppid() != parent) _exit(126);
        // The path in argv[0] is "./" and the binary's name, so it depends on the chdir above.
        execve(argv[0], argv.data(), envp.data());
        // _exit, unlike exit, does not run the parent's exit handlers or flush its buffered output
        // a second time. 127 tells a failed exec from the 126 of a failed preparation.
        _exit(127);
    }
    // The parent must give up its write end, or the reader would wait for an end of output that
    // cannot come while this process lives, and stop() would hang in join.
    close(pipe_fds[1]);
    reader_ = std::thread([this, fd = pipe_fds[0]] { read_console(fd); });
}

// Runs on the reader thread and owns the descriptor. Output goes to console.log first, flushed at
// each read so that the file is current even if the test is killed, and then to the shared buffer,
// with the lock held just for the append.
void Server::read_console(int fd) {
    std::ofstream log(fs::path(run_) / "console.log", std::ios::binary);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        log.write(buffer, n);
        log.flush();
        std::lock_guard<std::mutex> lock(mutex_);
        console_.append(buffer, n);
        changed_.notify_all();
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // Wakes those who wait for text that can no longer come, so a crashed server fails a test at
    // once and not after the full timeout.
    console_closed_ = true;
    changed_.notify_all();
}

void Server::wait_until_up() {
    // The port the engine really opened, then an answer to getinfo on it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartupMs);
    static const std::regex opened(R"(Opening IP socket: 127\.0\.0\.1:([0-9]+))");
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::smatch match;
        changed_.wait_until(lock, deadline, [&] {
            return std::regex_search(console_, match, opened) || console_closed_;
        });
        // Searched again because the wait also ends on the deadline or on a closed console. The
        // lock stays held while the match is read: it points into console_, which an append by the
        // reader could move.
        if (!std::regex_search(console_, match, opened)) {
            // tail() takes the same mutex, which is not recursive, so throwing with the lock held
            // would deadlock.
            lock.unlock();
            throw std::runtime_error("e2e: the server in " + run_ +
                                     " opened no socket on 127.0.0.1; its console ends:\n" + tail());
        }
        port_ = static_cast<uint16_t>(std::stoi(match[1]));
        static const std::regex opened6(R"(Opening IP6 socket: \[::1\]:([0-9]+))");
        if (std::regex_search(console_, match, opened6))
            port6_ = static_cast<uint16_t>(std::stoi(match[1]));
    }
    // Both phases share one deadline: a socket line that comes after 15 s leaves 5 s for the
    // answer. The 200 ms that query() waits for a reply sets the pace of the loop.
    while (Clock::now() < deadline) {
        if (!running())
            throw std::runtime_error("e2e: the server in " + run_ +
                                     " ended before it answered; its console ends:\n" + tail());
        if (query("getinfo", 200).rfind("infoResponse", 0) == 0) return;
    }
    throw std::runtime_error("e2e: the server in " + run_ + " did not answer getinfo within " +
                             std::to_string(kStartupMs / 1000) + " s; its console ends:\n" + tail());
}

// May be called more than once, as from a test and then the destructor: a reaped child is not
// signalled again and a joined thread not joined again.
void Server::stop() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGTERM);
        if (!wait_for_end(kStopMs)) {
            kill(pid_, SIGKILL);
            int status = 0;
            // This wait has no limit, because SIGKILL cannot be caught or ignored.
            if (waitpid(pid_, &status, 0) == pid_) {
                status_ = status;
                reaped_ = true;
            }
        }
    }
    // Joined after the process has ended, since the reader returns when the pipe closes. The
    // complete output is in console_ and console.log after this.
    if (reader_.joinable()) reader_.join();
    // The copies of the engine, the host, the mod and the plugin go with the process;
    // the console and the settings stay.
    if (reaped_) {
        std::error_code ignored;
        fs::remove(fs::path(run_) / binary_, ignored);
        fs::remove(fs::path(run_) / "pdb.so", ignored);
        // Both names are tried whatever the pairing: an ET:Legacy run has both folders, an ET
        // 2.60b run has etmain alone and the missing one is skipped.
        for (const char* mod : {"etmain", "legacy"}) {
            const fs::path folder = fs::path(run_) / mod;
            fs::remove_all(folder / "qmmaddons", ignored);
            if (!fs::is_directory(folder, ignored)) continue;
            for (const auto& entry : fs::directory_iterator(folder, ignored))
                if (entry.path().extension() == ".so") fs::remove(entry.path(), ignored);
        }
    }
}

// Also collects the exit status when the child has ended. That may happen once: after it the
// kernel can give the pid to another process, so reaped_ keeps later calls from waiting on it or
// signalling it.
bool Server::running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        reaped_ = true;
        return false;
    }
    return r == 0;
}

// The signal that ended the server, for instance 11 for a segmentation fault on Linux, and 0 while
// it still runs or when it exited by itself. The call to running() is there to collect a status
// not yet read.
int Server::end_signal() {
    running();
    return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

// Looks at the process before the clock, so a timeout of 0 still makes one check.
bool Server::wait_for_end(int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (running()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Returns a copy, since the reader may append to the buffer as soon as the lock is released.
std::string Server::console() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return console_;
}

// A position in the console for wait_for() and console_since(). Take it before the action whose
// output is awaited, or a quick server may have printed the line already.
size_t Server::mark() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return console_.size();
}

std::string Server::console_since(size_t mark) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // substr throws for a start past the end, so such a mark is answered with an empty string.
    return mark < console_.size() ? console_.substr(mark) : std::string();
}

bool Server::wait_for(const std::string& text, size_t mark, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    auto found = [&] {
        return console_.size() > mark && console_.find(text, mark) != std::string::npos;
    };
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return found() || console_closed_; });
    // Checked once more because the wait may have ended on a closed console: text printed just
    // before the server died still counts as found.
    return found();
}

// Walks back over lines + 1 line ends, because the first one found closes the last line. For
// "a\nb\nc\n" and 2 lines it stops at the end of "a", steps over it and returns "b\nc\n". A
// shorter text is returned whole.
std::string Server::tail(int lines) const {
    std::string text = console();
    size_t at = text.size();
    for (int i = 0; i <= lines && at > 0; ++i) {
        size_t nl = text.rfind('\n', at - 1);
        if (nl == std::string::npos) {
            at = 0;
            break;
        }
        at = nl;
        if (i == lines) ++at;
    }
    return text.substr(at);
}

namespace {

// One connectionless exchange on loopback: send, then gather what comes back until
// QUIET_MS pass without a packet (or TIMEOUT_MS without the first).
std::vector<std::string> Exchange(uint16_t port, const std::string& text, int timeout_ms,
                                  int quiet_ms, bool many) {
    std::vector<std::string> answers;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return answers;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Four 0xff bytes mark a packet outside a connection in this protocol. Answers carry the same
    // four, which are cut off below.
    const std::string packet = std::string(4, '\xff') + text;
    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    int wait = timeout_ms;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0) break;
        // Larger than the biggest UDP payload, so an answer is not cut short.
        char buffer[65536];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 4) continue;
        answers.emplace_back(buffer + 4, n - 4);
        if (!many) break;
        // From here on the wait is for further packets of the same answer, and it starts anew
        // after each one.
        wait = quiet_ms;
    }
    close(fd);
    return answers;
}

}  // namespace

// An empty string means that no answer came in time. It needs port_, so it works only once
// wait_until_up() has read the port.
std::string Server::query(const std::string& text, int timeout_ms) const {
    auto answers = Exchange(port_, text, timeout_ms, 0, false);
    return answers.empty() ? std::string() : answers.front();
}

std::string Server::rcon(const std::string& command) const {
    // ET 2.60b ignores an rcon within 500 ms of the one before, from anyone.
    if (!legacy_) {
        // The margin of 50 ms covers the difference between the two clocks' readings and the time
        // the packet takes.
        const auto next = last_rcon_ + std::chrono::milliseconds(550);
        if (Clock::now() < next) std::this_thread::sleep_until(next);
    }
    struct Stamp {
        Clock::time_point& at;
        // Stamped on the way out, after the answer is in, so the pause counts from the end of the
        // last exchange and not from its sending.
        ~Stamp() { at = Clock::now(); }
    } stamp{last_rcon_};
    // A long answer comes in several `print` packets, one per filled buffer.
    std::string joined;
    // A command that prints nothing still costs the full 2000 ms if the server sends no packet,
    // and an answered one takes 150 ms of silence after its last packet. The 6 characters cut off
    // are "print" and its line end.
    for (const auto& answer : Exchange(port_, "rcon " + rcon_password_ + " " + command, 2000, 150, true))
        if (answer.rfind("print\n", 0) == 0) joined += answer.substr(6);
    return joined;
}

std::vector<Slot> Server::status() const {
    // ET 2.60b: num score ping name lastmsg address qport rate; ET:Legacy adds
    // lastConnectTime. The ping column reads CNCT or ZMBI for a client not in game.
    static const std::regex row(
        R"(^\s*(\d+)\s+-?\d+\s+\S+\s+(.+?)\s+\d+\s+(\S+)\s+\d+\s+\d+(\s+-?\d+)?\s*$)");
    // The name may contain spaces: it is matched as short as possible, and the columns after it,
    // anchored to the line's end, decide where it stops. The headings do not begin with a number,
    // so they fail the match and are skipped.
    std::vector<Slot> slots;
    const std::string text = rcon("status");
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        std::smatch match;
        if (!std::regex_match(line, match, row)) continue;
        Slot slot;
        slot.number = std::stoi(match[1]);
        // ET:Legacy ends each name with a colour reset (^7): the name without colours
        // is what dumpuser finds.
        for (const char c : std::string(match[2])) {
            // A caret is added first and taken back when the next character arrives, which is
            // dropped with it: "bob^7" grows to "bob^" and ends as "bob". A caret at the very end
            // stays.
            if (!slot.name.empty() && slot.name.back() == '^') {
                slot.name.pop_back();
                continue;
            }
            slot.name += c;
        }
        slot.address = match[3];
        slots.push_back(slot);
    }
    return slots;
}

// The command takes a name and not a slot, so status() is asked first to find it. That makes two
// rcon commands, with the pause between them on ET 2.60b. An empty result means that the slot is
// not listed, has no name, or that no user-info came back.
std::vector<std::pair<std::string, std::string>> Server::dumpuser(int slot) const {
    std::vector<std::pair<std::string, std::string>> info;
    std::string name;
    for (const auto& s : status())
        if (s.number == slot) name = s.name;
    if (name.empty()) return info;
    const std::string text = rcon("dumpuser \"" + name + "\"");
    // After the "userinfo" and "--------" lines, a key padded to 20 columns (or longer,
    // with no space after it) and its value.
    size_t at = text.find("--------\n");
    if (at == std::string::npos) return info;
    // Steps over the eight dashes and the line end.
    at += 9;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        if (line.empty()) continue;
        size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        // Skips the padding after the key. Spaces inside the value are kept, and a key followed by
        // nothing but spaces gets an empty value.
        size_t value = line.find_first_not_of(' ', space);
        info.emplace_back(line.substr(0, space), value == std::string::npos ? "" : line.substr(value));
    }
    return info;
}

// Compares keys without regard to case and takes the first that fits. A missing key and an empty
// value both give "".
std::string FirstValue(const std::vector<std::pair<std::string, std::string>>& info,
                       const std::string& key) {
    for (const auto &[k, v] : info)
        if (strcasecmp(k.c_str(), key.c_str()) == 0) return v;
    return "";
}

}  // namespace e2e

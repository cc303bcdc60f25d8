// Runs the built shalvek-sim (or another program) as a user would, on files in a
// private temporary directory, and hands back its exit status and both outputs. The
// child reads and writes files of that directory on both systems, so only the start
// and the wait differ.
#ifndef SHALVEK_TESTS_SIM_PROCESS_H
#define SHALVEK_TESTS_SIM_PROCESS_H

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "standin_host.h"

#ifndef _WIN32
extern char** environ;
#endif

struct ProcessResult {
    // The exit status: on Linux 128 + the signal for a crash, on Windows the exception
    // code; -1 when the program did not start.
    int status = -1;
    std::string out;
    std::string err;
};

// What a program file is named on this system.
#ifdef _WIN32
const char kProgramSuffix[] = ".exe";
#else
const char kProgramSuffix[] = "";
#endif

class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        char tmp[MAX_PATH + 1];
        const DWORD n = GetTempPathA(sizeof tmp, tmp);
        if (n == 0 || n >= sizeof tmp)
            return;
        // No mkdtemp here: a name of this process and a counter, the first one free.
        static unsigned made = 0;
        for (int tries = 0; tries < 1000; ++tries) {
            const std::string name = std::string(tmp) + "shalvek-sim-test-" +
                                     std::to_string(GetCurrentProcessId()) + "-" +
                                     std::to_string(made++);
            if (CreateDirectoryA(name.c_str(), nullptr)) {
                path_ = name;
                return;
            }
        }
#else
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/shalvek-sim-test-XXXXXX";
        if (mkdtemp(&pattern[0]))
            path_ = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

    // Writes a file and returns its path.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The directory's full name as the system spells it to a program in it (links
    // resolved on Linux, backslashes on Windows), ending in a separator; empty if
    // it cannot be told.
    std::string real_path() const {
#ifdef _WIN32
        char full[MAX_PATH + 1];
        const DWORD n = GetFullPathNameA((path_ + "\\").c_str(), sizeof full, full, nullptr);
        return n == 0 || n >= sizeof full ? std::string() : std::string(full, n);
#else
        char full[PATH_MAX];
        return realpath(path_.c_str(), full) ? std::string(full) + "/" : std::string();
#endif
    }

private:
    std::string path_;
};

// This process's environment with each of changes applied in turn: NAME=VALUE sets
// NAME, a bare NAME removes it.
inline std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
#ifdef _WIN32
    char* block = GetEnvironmentStringsA();
    for (const char* e = block; e && *e; e += strlen(e) + 1)
        env.push_back(e);
    FreeEnvironmentStringsA(block);
#else
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
#endif
    // Windows' own entries for the drives' folders start with '=': a name, not a split.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=', 1)); };
    for (const std::string& change : changes) {
        const std::string name = name_of(change);
        for (size_t i = env.size(); i-- > 0;)
            if (name_of(env[i]) == name)
                env.erase(env.begin() + static_cast<std::ptrdiff_t>(i));
        if (change.size() > name.size())
            env.push_back(change);
    }
    return env;
}

#ifdef _WIN32
// One argument as Windows' C runtime splits a command line back into arguments:
// quoted, a quote escaped by a backslash, the backslashes before a quote doubled.
inline std::string quoted_argument(const std::string& arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

// Starts program with its standard streams on the files; the exit status, or -1.
inline int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, const std::string& in,
                        const std::string& out, const std::string& err) {
    std::string command = quoted_argument(program);
    for (const std::string& a : args)
        command += " " + quoted_argument(a);
    std::string block;
    for (const std::string& e : env)
        block += e + '\0';
    block += '\0';

    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    auto open = [&](const std::string& name, DWORD access, DWORD creation) {
        return CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE files[3] = {open(in, GENERIC_READ, OPEN_EXISTING),
                       open(out, GENERIC_WRITE, CREATE_ALWAYS),
                       open(err, GENERIC_WRITE, CREATE_ALWAYS)};
    int status = -1;
    if (files[0] != INVALID_HANDLE_VALUE && files[1] != INVALID_HANDLE_VALUE &&
        files[2] != INVALID_HANDLE_VALUE) {
        STARTUPINFOA start = {};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = files[0];
        start.hStdOutput = files[1];
        start.hStdError = files[2];
        PROCESS_INFORMATION child = {};
        // A program named by its path starts from there, as on Linux; a bare name is
        // looked up the system's way.
        const bool has_folder = program.find_first_of("\\/") != std::string::npos;
        if (CreateProcessA(has_folder ? program.c_str() : nullptr, &command[0], nullptr, nullptr,
                           TRUE, 0, &block[0], nullptr, &start, &child)) {
            WaitForSingleObject(child.hProcess, INFINITE);
            DWORD code = 0;
            if (GetExitCodeProcess(child.hProcess, &code))
                status = static_cast<int>(code);
            CloseHandle(child.hThread);
            CloseHandle(child.hProcess);
        }
    }
    for (HANDLE h : files)
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    return status;
}
#else
inline int run_and_wait(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::string> env_text, const std::string& in,
                        const std::string& out, const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(&e[0]);
    env.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Runs program (looked up in PATH when it has no folder) with args, standard input fed
// from input, in dir's files, its environment this one's with env_changes applied.
inline ProcessResult run_program(const TempDir& dir, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const std::string& input = std::string(),
                                 const std::vector<std::string>& env_changes = {}) {
    ProcessResult result;
    const std::string in = dir.write(".stdin", input);
    const std::string out = dir.path(".stdout");
    const std::string err = dir.path(".stderr");
    result.status = run_and_wait(program, args, changed_environment(env_changes), in, out, err);
    if (result.status == -1) {
        result.err = "cannot start " + program;
        return result;
    }
    result.out = dir.read(".stdout");
    result.err = dir.read(".stderr");
    return result;
}

// The built simulator has no plugin beside it: unless a test names one, it loads the
// test's own default, through SHALVEK_PLUGIN.
inline ProcessResult run_sim(const TempDir& dir, const std::vector<std::string>& args,
                             const std::string& input = std::string(),
                             std::vector<std::string> env_changes = {}) {
    env_changes.insert(env_changes.begin(),
                       "SHALVEK_PLUGIN=" + standin::Host::default_plugin_path());
    return run_program(dir, SHALVEK_SIM, args, input, env_changes);
}

#endif

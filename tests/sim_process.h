// Runs the built shalvek-sim (or another program) as a user would, on files in a
// private temporary directory, and hands back its exit status and both outputs.
#ifndef SHALVEK_TESTS_SIM_PROCESS_H
#define SHALVEK_TESTS_SIM_PROCESS_H

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin_host.h"

extern char** environ;

struct ProcessResult {
    int status = -1;  // the exit status; 128 + the signal for a crash
    std::string out;
    std::string err;
};

class TempDir {
public:
    TempDir() {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/shalvek-sim-test-XXXXXX";
        if (mkdtemp(&pattern[0]))
            path_ = pattern;
    }
    ~TempDir() {
        if (path_.empty())
            return;
        auto remove_one = [](const char* p, const struct stat*, int, struct FTW*) {
            return remove(p);
        };
        nftw(path_.c_str(), remove_one, 8, FTW_DEPTH | FTW_PHYS);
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

private:
    std::string path_;
};

// This process's environment with each of changes applied in turn: NAME=VALUE sets
// NAME, a bare NAME removes it.
inline std::vector<std::string> changed_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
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

// Runs program (looked up in PATH when it has no slash) with args, standard input fed
// from input, in dir's files, its environment this one's with env_changes applied.
inline ProcessResult run_program(const TempDir& dir, const std::string& program,
                                 const std::vector<std::string>& args,
                                 const std::string& input = std::string(),
                                 const std::vector<std::string>& env_changes = {}) {
    ProcessResult result;
    const std::string in = dir.write(".stdin", input);
    const std::string out = dir.path(".stdout");
    const std::string err = dir.path(".stderr");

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

    std::vector<std::string> env_text = changed_environment(env_changes);
    std::vector<char*> env;
    for (std::string& e : env_text)
        env.push_back(&e[0]);
    env.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.err = "cannot start " + program;
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
